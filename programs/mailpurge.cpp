// mailpurge: writes a fresh copy of the mail index.
#include "mail/purge_mail_index.h"
#include "utility/frame.h"

static const char kHelp[] =
    "mailpurge writes a fresh copy of the mail index: every record of MAILINDX.BTR,\n"
    "in message-number order, into a newly created MAILINDX.NEW.\n"
    "Reads MAILINDX.BTR (never changed); creates or replaces MAILINDX.NEW in the\n"
    "current directory. Takes no arguments.\n";

// PurgeMailIndex goes to RunUtility as a procedure next to the name and help text, and main
// returns RunUtility's value as the exit code.
int main(int argc, char** argv) {
  return utility::RunUtility(argc, argv, {"mailpurge", kHelp, false}, mail::PurgeMailIndex);
}
