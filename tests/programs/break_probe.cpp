// Ctrl-C without a terminal: the program interrupts itself between two
// pieces of output. With the keyboard line "insert" it first creates
// PROBE.BTR, opens it accelerated and inserts one record, which must survive
// the stop although the file is never closed.
#include <signal.h>

#include <string>

#include "utility/callgate.h"
#include "utility/console.h"
#include "utility/creation_spec.h"
#include "utility/frame.h"
#include "utility/operations.h"

using namespace utility;

namespace {

void InsertOneRecord() {
  const KeySegmentSpec segments[] = {{1, 4, kKeyBinary, 0}};
  FileCreationSpec spec = BuildCreationSpec(8, 512, 1, segments);
  WriteText("Create status = ");
  WriteNumber(CreateRecordManagerFile("PROBE.BTR", spec));
  EndLine();
  PositionBlock positionBlock{};
  uint8_t record[8] = {1, 0, 0, 0, 'A', 'B', 'C', 'D'};
  uint8_t key[4] = {};
  FileNameKey fileName = MakeFileNameKey("PROBE.BTR");
  uint16_t dataLength = sizeof record;
  WriteText("Open status = ");
  WriteNumber(
      CallRecordManager(kOpOpen, positionBlock, AsBytes(record), dataLength, AsBytes(fileName), kOpenAccelerated));
  EndLine();
  dataLength = sizeof record;
  WriteText("Insert status = ");
  WriteNumber(CallRecordManager(kOpInsert, positionBlock, AsBytes(record), dataLength, AsBytes(key), 0));
  EndLine();
}

void Work() {
  std::string mode = ReadKeyboardLine();
  if (mode == "insert") InsertOneRecord();
  WriteText("one");
  EndLine();
  raise(SIGINT);
  WriteText("two");
  WriteText("three");
  EndLine();
}

}  // namespace

int main(int argc, char** argv) {
  const UtilityDescription utility = {"break_probe", "break_probe: interrupts itself.\n", false};
  return RunUtility(argc, argv, utility, Work);
}
