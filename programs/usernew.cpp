// usernew: starts the user file afresh.
#include "utility/frame.h"
#include "users/user_file.h"

static const char kHelp[] =
    "usernew creates an empty user file USERFILE.BTR in the current directory.\n"
    "An existing USERFILE.BTR is replaced: every user record in it is lost.\n"
    "It reads no other file and takes no arguments.\n";

static void CreateEmptyUserFile() { CreateUserFile(kUsernewCreateFailure); }

int main(int argc, char** argv) { return RunUtility(argc, argv, {"usernew", kHelp, false}, CreateEmptyUserFile); }
