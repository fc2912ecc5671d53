#include "mail/repair_mail_index.h"

#include <cstring>

#include "mail/header_record.h"
#include "mail/mail_index_file.h"
#include "mail/mail_index_record.h"
#include "platform/record_manager_door.h"
#include "utility/console.h"
#include "utility/data_file.h"
#include "utility/record_fields.h"
#include "utility/report_lines.h"

namespace mail {

using namespace utility;

namespace {

// A damaged index can fail Step Next at the same place again and again;
// this many failures in a row end the walk instead of spinning for ever.
constexpr int kMaxStepFailuresInRow = 10;

// Unlike the other work procedures, mailfix passes one data length to every
// request on both files, set to 275 once before the first Open: a record read
// shorter than that is refused by its Insert instead of being padded. The
// files' own data lengths stay unused.
struct Run {
  DataFile<MailIndexRecord> oldFile;
  DataFile<MailIndexRecord> newFile;
  uint16_t dataLength = kMailIndexRecordLength;
  uint8_t keyBuffer[2] = {};
  uint16_t HighestMsgNumber = 0;
  bool messageOneMet = false;
};

int16_t OpenFile(Run& run, DataFile<MailIndexRecord>& file, const char* name, int16_t openMode) {
  FileNameKey fileName = MakeFileNameKey(name);
  return CallRecordManager(kOpOpen, file.positionBlock, AsBytes(file.record), run.dataLength, fileName, openMode);
}

int16_t Request(Run& run, DataFile<MailIndexRecord>& file, int16_t operation) {
  return CallRecordManager(operation, file.positionBlock, AsBytes(file.record), run.dataLength, AsBytes(run.keyBuffer),
                           0);
}

void CopyRecord(Run& run) {
  uint16_t msgNumber = LoadWord(run.oldFile.record.MsgNumber);
  WriteText("Recovered Msg: ");
  WriteNumber(msgNumber);
  EndLine();
  // The number counts even when the Insert below is refused.
  if (msgNumber > run.HighestMsgNumber) run.HighestMsgNumber = msgNumber;
  if (msgNumber == 1) run.messageOneMet = true;
  std::memcpy(&run.newFile.record, &run.oldFile.record, sizeof run.newFile.record);
  int16_t status = Request(run, run.newFile, kOpInsert);
  if (status != kStatusSuccess) ReportRecordNotAdded(msgNumber, status);
}

// Physical order, no index used: a damaged index still gives up every
// record it holds. A failed step leaves the old buffer holding the record
// before, so nothing is copied for it.
void WalkOldIndex(Run& run) {
  int failuresInRow = 0;
  for (;;) {
    int16_t status = Request(run, run.oldFile, kOpStepNext);
    if (status == kStatusSuccess) {
      failuresInRow = 0;
      CopyRecord(run);
      continue;
    }
    if (status == kStatusEndOfFile) return;
    ReportReadFailed(status);
    if (++failuresInRow == kMaxStepFailuresInRow) return;
  }
}

// Leaves the header record, found or built, in the new record buffer.
void EnsureHeaderRecord(Run& run) {
  StoreWord(run.keyBuffer, 0);
  int16_t status = Request(run, run.newFile, kOpGetEqual);
  if (status == kStatusSuccess) return;
  BuildHeaderRecord(run.newFile.record, NextMsgNumberAfter(run.HighestMsgNumber));
  WriteText("Warning: Mail Next Msg# was caluculated!");
  EndLine();
  status = Request(run, run.newFile, kOpInsert);
  if (status != kStatusSuccess) ReportRecordNotAdded(0, status);
}

// After 65535 the numbers go round to 1 (0 is the header's), which may
// still be held; the screen stays as it always was, so the operator hears of
// it on standard error.
void WarnOfNextNumberInUse(const Run& run) {
  if (LoadWord(run.newFile.record.WordD) != 1 || !run.messageOneMet) return;
  WriteErrorLine("Next Msg# is 1, but message 1 exists already; the board will have to skip the numbers still in use");
}

}  // namespace

void RepairMailIndex() {
  CreateMailIndex(kNewMailIndexFileName);
  Run run;
  int16_t status = OpenFile(run, run.oldFile, kMailIndexFileName, kOpenReadOnly);
  if (status != kStatusSuccess) {
    ReportCannotOpen(kMailIndexFileName, status);
    return;
  }
  status = OpenFile(run, run.newFile, kNewMailIndexFileName, kOpenAccelerated);
  if (status != kStatusSuccess) {
    ReportCannotOpen(kNewMailIndexFileName, status);
    Request(run, run.oldFile, kOpClose);
    return;
  }
  // Before the first record goes in: the copy holds the same mail.
  platform::GiveCopyTheOwnerOf(run.oldFile.positionBlock, run.newFile.positionBlock);
  platform::ExpectCopyOf(run.oldFile.positionBlock, run.newFile.positionBlock);
  WalkOldIndex(run);
  EnsureHeaderRecord(run);
  WriteText("Mail File repair done!");
  EndLine();
  WriteText("Note: Next Msg# is ");
  WriteNumber(LoadWord(run.newFile.record.WordD));
  EndLine();
  EndLine();
  WarnOfNextNumberInUse(run);
  status = Request(run, run.newFile, kOpClose);
  if (status != kStatusSuccess) ReportCloseFailed(kNewMailIndexFileName, status);
  Request(run, run.oldFile, kOpClose);
}

}  // namespace mail
