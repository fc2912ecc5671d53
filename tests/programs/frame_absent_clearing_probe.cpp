// As frame_absent_probe, for a utility that clears the screen first.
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
  const UtilityDescription utility = {"frame_absent_clearing_probe",
                                      "frame_absent_clearing_probe: the frame without a record manager.", true};
  int exitCode = RunUtility(argc, argv, utility, Work);
  std::fprintf(stderr, "word reads %zu, interrupts %zu\n", machine.wordReads().size(), machine.interrupts().size());
  return exitCode;
}
