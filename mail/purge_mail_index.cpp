#include "mail/purge_mail_index.h"

#include <cstring>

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

struct MailFile {
  MailIndexRecord record{};
  uint16_t dataLength = kMailIndexRecordLength;
  PositionBlock block{};
};

struct PurgeState {
  MailFile oldFile;
  MailFile newFile;
  uint8_t keyBuffer[2] = {};
};

int16_t OpenMailFile(MailFile& file, const char* name) {
  FileNameKey fileName = MakeFileNameKey(name);
  file.dataLength = kMailIndexRecordLength;
  return CallRecordManager(kOpOpen, file.block, AsBytes(file.record), file.dataLength, fileName, kOpenNormal);
}

int16_t Request(PurgeState& state, MailFile& file, int16_t operation) {
  return CallRecordManager(operation, file.block, AsBytes(file.record), file.dataLength, AsBytes(state.keyBuffer), 0);
}

void CopyRecord(PurgeState& state) {
  uint16_t msgNumber = LoadWord(state.oldFile.record.MsgNumber);
  WriteText("Copying: ");
  WriteNumber(msgNumber);
  EndLine();
  std::memcpy(&state.newFile.record, &state.oldFile.record, sizeof state.newFile.record);
  int16_t status = Request(state, state.newFile, kOpInsert);
  if (status != kStatusSuccess) WriteRecordNotAdded(msgNumber, status);
}

void CopyRecords(PurgeState& state) {
  int16_t status = Request(state, state.oldFile, kOpGetFirst);
  if (status != kStatusSuccess) {
    WriteReadFailed(status);
    return;
  }
  while (status == kStatusSuccess) {
    CopyRecord(state);
    status = Request(state, state.oldFile, kOpGetNext);
  }
  // Anything but the end of the file means records were left behind.
  if (status != kStatusEndOfFile) WriteReadFailed(status);
}

}  // namespace

void PurgeMailIndex() {
  CreateMailIndex(kNewFileName);
  PurgeState state;
  if (OpenMailFile(state.oldFile, kOldFileName) != kStatusSuccess) {
    WriteCannotOpen(kOldFileName);
    return;
  }
  if (OpenMailFile(state.newFile, kNewFileName) != kStatusSuccess) {
    WriteCannotOpen(kNewFileName);
    Request(state, state.oldFile, kOpClose);
    return;
  }
  // Before the first record goes in: the copy holds the same mail.
  platform::GiveOwnershipOf(kOldFileName, kNewFileName);
  CopyRecords(state);
  EndLine();
  WriteText("MAIL Purge done!");
  EndLine();
  int16_t status = Request(state, state.newFile, kOpClose);
  if (status != kStatusSuccess) WriteCloseFailed(kNewFileName, status);
  Request(state, state.oldFile, kOpClose);
}
