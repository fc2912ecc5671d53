// The frame on a machine without the record manager. Tells on standard
// error what it asked of the machine, so that a test can see that no
// request was made.
#pragma once

#include <cstdio>

#include "tests/support/scripted_machine.h"
#include "utility/console.h"
#include "utility/frame.h"

inline void AbsentFrameWork() {
  utility::WriteText("work ran");
  utility::EndLine();
}

inline int RunAbsentFrame(int argc, char** argv, const utility::UtilityDescription& utility) {
  platform::ScriptedMachineSetup setup;
  setup.recordManagerResident = false;
  platform::ScriptedMachine machine(setup);
  platform::BindMachine(&machine);
  int exitCode = utility::RunUtility(argc, argv, utility, AbsentFrameWork);
  std::fprintf(stderr, "word reads %zu, interrupts %zu\n", machine.wordReads().size(), machine.interrupts().size());
  return exitCode;
}
