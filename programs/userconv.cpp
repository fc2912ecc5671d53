// userconv: converts the user file of the older layout.
#include "users/convert_user_file.h"
#include "utility/frame.h"

static const char kHelp[] =
    "userconv converts the old user file BBSUSER.BTR into a new user file\n"
    "USERFILE.BTR in the current directory, one user at a time in identifier order.\n"
    "BBSUSER.BTR is only read. An existing USERFILE.BTR is replaced, but only once\n"
    "BBSUSER.BTR has been opened. It takes no arguments.\n";

// RunUtility receives the conversion as a procedure together with the program's name and help
// text, and main passes its return value on as the exit code.
int main(int argc, char** argv) {
  return utility::RunUtility(argc, argv, {"userconv", kHelp, false}, users::ConvertUserFile);
}
