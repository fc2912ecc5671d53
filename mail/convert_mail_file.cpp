#include "mail/convert_mail_file.h"

#include "mail/mail_index_file.h"
#include "mail/mail_index_record.h"
#include "mail/old_mail_conversion.h"
#include "mail/old_mail_record.h"
#include "recmgr/callgate.h"
#include "recmgr/console.h"
#include "recmgr/operations.h"
#include "recmgr/record_fields.h"
#include "recmgr/report_lines.h"

namespace {

const char kOldFileName[] = "MAILFILE.BTR";
const char kNewFileName[] = "MAILINDX.BTR";

struct ConversionState {
  OldMailRecord oldRecord{};
  MailIndexRecord newRecord{};
  uint16_t oldDataLength = kOldMailRecordLength;
  uint16_t newDataLength = kMailIndexRecordLength;
  PositionBlock oldBlock{};
  PositionBlock newBlock{};
  uint8_t keyBuffer[2] = {};
};

int16_t OpenOldFile(ConversionState& state) {
  FileNameKey fileName = MakeFileNameKey(kOldFileName);
  state.oldDataLength = kOldMailRecordLength;
  return CallRecordManager(kOpOpen, state.oldBlock, AsBytes(state.oldRecord), state.oldDataLength, fileName,
                           kOpenNormal);
}

int16_t OpenNewFile(ConversionState& state) {
  FileNameKey fileName = MakeFileNameKey(kNewFileName);
  state.newDataLength = kMailIndexRecordLength;
  return CallRecordManager(kOpOpen, state.newBlock, AsBytes(state.newRecord), state.newDataLength, fileName,
                           kOpenNormal);
}

int16_t OldRequest(ConversionState& state, int16_t operation) {
  return CallRecordManager(operation, state.oldBlock, AsBytes(state.oldRecord), state.oldDataLength,
                           AsBytes(state.keyBuffer), 0);
}

int16_t NewRequest(ConversionState& state, int16_t operation) {
  return CallRecordManager(operation, state.newBlock, AsBytes(state.newRecord), state.newDataLength,
                           AsBytes(state.keyBuffer), 0);
}

void ConvertRecord(ConversionState& state) {
  uint16_t msgNumber = LoadWord(state.oldRecord.MsgNumber);
  WriteText("Converting: ");
  WriteNumber(msgNumber);
  EndLine();
  ConvertOldMailRecord(state.oldRecord, state.newRecord);
  int16_t status = NewRequest(state, kOpInsert);
  if (status != kStatusSuccess) ReportRecordNotAdded(msgNumber, status);
}

void ConvertRecords(ConversionState& state) {
  int16_t status = OldRequest(state, kOpGetFirst);
  if (status != kStatusSuccess) {
    ReportReadFailed(status);
    return;
  }
  while (status == kStatusSuccess) {
    ConvertRecord(state);
    status = OldRequest(state, kOpGetNext);
  }
  // Anything but the end of the file means records were left behind.
  if (status != kStatusEndOfFile) ReportReadFailed(status);
}

}  // namespace

void ConvertMailFile() {
  ConversionState state;
  // The old file is opened before the Create, so that a missing or
  // unreadable MAILFILE.BTR cannot cost an existing MAILINDX.BTR its records.
  int16_t status = OpenOldFile(state);
  if (status != kStatusSuccess) {
    ReportCannotOpen(kOldFileName, status);
    return;
  }
  CreateMailIndex(kNewFileName);
  status = OpenNewFile(state);
  if (status != kStatusSuccess) {
    ReportCannotOpen(kNewFileName, status);
    OldRequest(state, kOpClose);
    return;
  }
  ConvertRecords(state);
  EndLine();
  WriteText("MAIL Conversion done!");
  EndLine();
  status = NewRequest(state, kOpClose);
  if (status != kStatusSuccess) ReportCloseFailed(kNewFileName, status);
  OldRequest(state, kOpClose);
}
