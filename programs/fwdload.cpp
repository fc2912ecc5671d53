// fwdload: loads a forward list into the forwarding file.
#include "bulletins/load_forward_list.h"
#include "utility/frame.h"

// The adjacent literals join into one string, so each line of the help needs its own \n.
static const char kHelp[] =
    "fwdload loads a forward list into the bulletin forwarding file.\n"
    "It asks for the name of the forward list (Enter alone reads the list from\n"
    "standard input), looks each station of the list up in BULLSTNS.BTR and adds\n"
    "the station to the forward names listed for it in BULLFWDS.BTR, adding\n"
    "forward names that are new. Both files are in the current directory;\n"
    "BULLSTNS.BTR is only read, and nothing is ever taken out of BULLFWDS.BTR.\n"
    "It takes no arguments.\n";

// LoadForwardList is passed, not called, here: RunUtility gets it along with the description and
// supplies the exit code.
int main(int argc, char** argv) {
  return utility::RunUtility(argc, argv, {"fwdload", kHelp, true}, bulletins::LoadForwardList);
}
