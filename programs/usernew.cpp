// usernew: starts the user file afresh.
#include "users/user_file.h"
#include "utility/frame.h"

static const char kHelp[] =
    "usernew creates an empty user file USERFILE.BTR in the current directory.\n"
    "An existing USERFILE.BTR is replaced: every user record in it is lost.\n"
    "It reads no other file and takes no arguments.\n";

// Supplies the failure argument that belongs to usernew, which leaves a procedure without
// parameters to hand to RunUtility.
static void CreateEmptyUserFile() { users::CreateUserFile(users::kUsernewCreateFailure); }

// The exit code is RunUtility's return value.
int main(int argc, char** argv) {
  return utility::RunUtility(argc, argv, {"usernew", kHelp, false}, CreateEmptyUserFile);
}
