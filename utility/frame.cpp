#include "utility/frame.h"

#include "platform/console_driver.h"
#include "platform/machine.h"
#include "platform/record_manager_door.h"
#include "recordmanager/interrupt_contract.h"
#include "utility/command_line.h"
#include "utility/console.h"

namespace utility {

namespace {

// Looks at the offset half of the interrupt 0x7B vector in the vector table.
bool RecordManagerResident() {
  return platform::CurrentMachine().ReadWord(recordmanager::kVectorTableSegment,
                                             recordmanager::kRecordManagerVectorOffsetWord) ==
         recordmanager::kRecordManagerEntryOffset;
}

}  // namespace

int RunUtility(int argc, char** argv, const UtilityDescription& utility, WorkProcedure work) {
  // Before anything is written, --help and --version included.
  platform::IgnoreClosedPipes();
  NameProgram(utility.name);
  int exitCode = 0;
  if (AnswerCommandLine(argc, argv, utility, exitCode)) return exitCode;

  platform::OpenConsole();
  // After the console, whose terminal-restoring handlers the mapping guard
  // then passes the faults that are not its own to.
  platform::StartOneJobProgram();
  if (utility.clearsScreen) ClearScreen();
  if (RecordManagerResident()) {
    work();
  } else {
    WriteText("BTRIEVE.COM not loaded!");
    EndLine();
  }
  FlushScreen();
  return 0;
}

}  // namespace utility
