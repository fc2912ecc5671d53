// fwdnew: creates an empty forwarding file.
#include "bulletins/forwarding_file.h"
#include "utility/frame.h"

static const char kHelp[] =
    "fwdnew creates an empty bulletin forwarding file.\n"
    "It replaces BULLFWDS.BTR in the current directory by an empty file: every\n"
    "forward name and station set in it is lost.\n"
    "It takes no arguments.\n";

// CreateForwardingFile is handed over as a procedure, so nothing is replaced before RunUtility is
// entered; its return value is the exit code.
int main(int argc, char** argv) {
  return utility::RunUtility(argc, argv, {"fwdnew", kHelp, false}, bulletins::CreateForwardingFile);
}
