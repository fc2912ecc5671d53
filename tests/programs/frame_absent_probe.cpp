// The frame on a machine without the record manager, for a utility that
// leaves the screen as it is. Tells on standard error what it asked of the
// machine, so that a test can see that no request was made.
#include <cstdio>

#include "platform/scripted_machine.h"
#include "recmgr/console.h"
#include "recmgr/frame.h"

namespace {

void Work() {
  WriteText("work ran");
  EndLine();
}

}  // namespace

int main(int argc, char** argv) {
  platform::ScriptedMachineSetup setup;
  setup.recordManagerResident = false;
  platform::ScriptedMachine machine(setup);
  platform::BindMachine(&machine);
  const UtilityDescription utility = {"frame_absent_probe", "frame_absent_probe: the frame without a record manager.",
                                      false};
  int exitCode = RunUtility(argc, argv, utility, Work);
  std::fprintf(stderr, "word reads %zu, interrupts %zu\n", machine.wordReads().size(), machine.interrupts().size());
  return exitCode;
}
