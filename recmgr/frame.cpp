#include "recmgr/frame.h"

#include "platform/console_driver.h"
#include "platform/machine.h"
#include "recmgr/command_line.h"
#include "recmgr/console.h"

namespace {

// The offset half of the interrupt 0x7B vector in the vector table.
constexpr uint16_t kVectorTableSegment = 0x0000;
constexpr uint16_t kRecordManagerVectorOffsetWord = 0x01EC;
constexpr uint16_t kRecordManagerEntryOffset = 0x0033;

bool RecordManagerResident() {
  return platform::CurrentMachine().ReadWord(kVectorTableSegment, kRecordManagerVectorOffsetWord) ==
         kRecordManagerEntryOffset;
}

}  // namespace

int RunUtility(int argc, char** argv, const UtilityDescription& utility, WorkProcedure work) {
  // Before anything is written, --help and --version included.
  platform::IgnoreClosedPipes();
  NameProgram(utility.name);
  int exitCode = 0;
  if (AnswerCommandLine(argc, argv, utility, exitCode)) return exitCode;

  platform::OpenConsole();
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
