// mailconv: converts the older mail file into a new mail index.
#include "mail/convert_mail_file.h"
#include "utility/frame.h"

static const char kHelp[] =
    "mailconv converts the mail file of the older layout, MAILFILE.BTR, into a new\n"
    "mail index MAILINDX.BTR, record by record in message-number order.\n"
    "Reads MAILFILE.BTR; creates or replaces MAILINDX.BTR in the current directory\n"
    "(only once MAILFILE.BTR has been opened). Takes no arguments.\n";

int main(int argc, char** argv) {
  return utility::RunUtility(argc, argv, {"mailconv", kHelp, false}, mail::ConvertMailFile);
}
