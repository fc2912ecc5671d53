// mailfix: rebuilds the mail index.
#include "mail/repair_mail_index.h"
#include "utility/frame.h"

// The help names the files and the order of reading, so a change to either in RepairMailIndex has
// to be repeated here.
static const char kHelp[] =
    "mailfix rebuilds the mail index: it reads every record of MAILINDX.BTR in\n"
    "physical order, without its indexes, into a newly created MAILINDX.NEW, and\n"
    "adds a header record with a recalculated next message number when none came\n"
    "across.\n"
    "Reads MAILINDX.BTR (read-only, never changed); creates or replaces\n"
    "MAILINDX.NEW in the current directory. Takes no arguments.\n";

// The exit code is whatever RunUtility returns.
int main(int argc, char** argv) {
  return utility::RunUtility(argc, argv, {"mailfix", kHelp, false}, mail::RepairMailIndex);
}
