// Asks for a line as fwdload does and shows what it got.
#include <string>

#include "utility/console.h"
#include "utility/frame.h"

using namespace utility;

namespace {

void Work() {
  WriteText("Enter Forward File Name : ");
  std::string name = ReadKeyboardLine();
  WriteText("got [");
  WriteText(name.c_str());
  WriteText("]");
  EndLine();
}

}  // namespace

int main(int argc, char** argv) {
  const UtilityDescription utility = {"keyboard_wait_probe", "keyboard_wait_probe: reads one line.\n", false};
  return RunUtility(argc, argv, utility, Work);
}
