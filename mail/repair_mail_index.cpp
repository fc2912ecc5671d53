#include "mail/repair_mail_index.h"

#include <cstring>

#include "mail/header_record.h"
#include "mail/mail_index_file.h"
#include "mail/mail_index_record.h"
#include "mail/mail_lines.h"
#include "platform/file_ownership.h"
#include "recmgr/callgate.h"
#include "recmgr/console.h"
#include "recmgr/operations.h"
#include "recmgr/record_fields.h"

namespace {

const char kOldFileName[] = "MAILINDX.BTR";
const char kNewFileName[] = "MAILINDX.NEW";

// A damaged index can fail Step Next at the same place again and again;
// this many failures in a row end the walk instead of spinning for ever.
constexpr int kMaxStepFailuresInRow = 10;

struct RepairState {
  MailIndexRecord oldRecord{};
  MailIndexRecord newRecord{};
  uint16_t dataLength = kMailIndexRecordLength;  // shared by every request on both files
  PositionBlock oldBlock{};
  PositionBlock newBlock{};
  uint8_t keyBuffer[2] = {};
  uint16_t HighestMsgNumber = 0;
};

int16_t OpenFile(RepairState& state, PositionBlock& block, MailIndexRecord& record, const char* name,
                 int16_t openMode) {
  FileNameKey fileName = MakeFileNameKey(name);
  return CallRecordManager(kOpOpen, block, AsBytes(record), state.dataLength, fileName, openMode);
}

int16_t Request(RepairState& state, int16_t operation, PositionBlock& block, MailIndexRecord& record) {
  return CallRecordManager(operation, block, AsBytes(record), state.dataLength, AsBytes(state.keyBuffer), 0);
}

void CopyRecord(RepairState& state) {
  uint16_t msgNumber = LoadWord(state.oldRecord.MsgNumber);
  WriteText("Recovered Msg: ");
  WriteNumber(msgNumber);
  EndLine();
  // The number counts even when the Insert below is refused.
  if (msgNumber > state.HighestMsgNumber) state.HighestMsgNumber = msgNumber;
  std::memcpy(&state.newRecord, &state.oldRecord, sizeof state.newRecord);
  int16_t status = Request(state, kOpInsert, state.newBlock, state.newRecord);
  if (status != kStatusSuccess) WriteRecordNotAdded(msgNumber, status);
}

// Physical order, no index used: a damaged index still gives up every
// record it holds. A failed step leaves the old buffer holding the record
// before, so nothing is copied for it.
void WalkOldIndex(RepairState& state) {
  int failuresInRow = 0;
  for (;;) {
    int16_t status = Request(state, kOpStepNext, state.oldBlock, state.oldRecord);
    if (status == kStatusSuccess) {
      failuresInRow = 0;
      CopyRecord(state);
      continue;
    }
    if (status == kStatusEndOfFile) return;
    WriteReadFailed(status);
    if (++failuresInRow == kMaxStepFailuresInRow) return;
  }
}

// Leaves the header record, found or built, in the new record buffer.
void EnsureHeaderRecord(RepairState& state) {
  StoreWord(state.keyBuffer, 0);
  int16_t status = Request(state, kOpGetEqual, state.newBlock, state.newRecord);
  if (status == kStatusSuccess) return;
  BuildHeaderRecord(state.newRecord, NextMsgNumberAfter(state.HighestMsgNumber));
  WriteText("Warning: Mail Next Msg# was caluculated!");
  EndLine();
  status = Request(state, kOpInsert, state.newBlock, state.newRecord);
  if (status != kStatusSuccess) WriteRecordNotAdded(0, status);
}

}  // namespace

void RepairMailIndex() {
  CreateMailIndex(kNewFileName);
  RepairState state;
  if (OpenFile(state, state.oldBlock, state.oldRecord, kOldFileName, kOpenReadOnly) != kStatusSuccess) {
    WriteCannotOpen(kOldFileName);
    return;
  }
  if (OpenFile(state, state.newBlock, state.newRecord, kNewFileName, kOpenAccelerated) != kStatusSuccess) {
    WriteCannotOpen(kNewFileName);
    Request(state, kOpClose, state.oldBlock, state.oldRecord);
    return;
  }
  // Before the first record goes in: the copy holds the same mail.
  platform::GiveOwnershipOf(kOldFileName, kNewFileName);
  WalkOldIndex(state);
  EnsureHeaderRecord(state);
  WriteText("Mail File repair done!");
  EndLine();
  WriteText("Note: Next Msg# is ");
  WriteNumber(LoadWord(state.newRecord.WordD));
  EndLine();
  EndLine();
  int16_t status = Request(state, kOpClose, state.newBlock, state.newRecord);
  if (status != kStatusSuccess) WriteCloseFailed(kNewFileName, status);
  Request(state, kOpClose, state.oldBlock, state.oldRecord);
}
