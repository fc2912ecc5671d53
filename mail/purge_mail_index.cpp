/*
 * Copies the mail index record by record into a newly created file. PurgeMailIndex opens both
 * files and prepares the copy, then CopyRecords reads through the old one and hands each record to
 * CopyRecord. A refused insert is reported and copying goes on, while a failed read ends it.
 */
#include "mail/purge_mail_index.h"

#include <cstring>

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

struct Run {
  DataFile<MailIndexRecord> oldFile;
  DataFile<MailIndexRecord> newFile;
  // Shared by the requests on both files: the Insert between two reads is given the same buffer as
  // the next Get Next.
  uint8_t keyBuffer[2] = {};
};

void CopyRecord(Run& run) {
  uint16_t msgNumber = LoadWord(run.oldFile.record.MsgNumber);
  WriteText("Copying: ");
  WriteNumber(msgNumber);
  EndLine();
  // Insert sends the new file's own record buffer, so the record just read has to be moved there
  // first.
  std::memcpy(&run.newFile.record, &run.oldFile.record, sizeof run.newFile.record);
  int16_t status = FileRequest(run.newFile, kOpInsert, run.keyBuffer);
  if (status != kStatusSuccess) ReportRecordNotAdded(msgNumber, status);
}

void CopyRecords(Run& run) {
  int16_t status = FileRequest(run.oldFile, kOpGetFirst, run.keyBuffer);
  // No status is exempt here, not even end of file, which the check after the loop accepts as the
  // normal finish.
  if (status != kStatusSuccess) {
    ReportReadFailed(status);
    return;
  }
  while (status == kStatusSuccess) {
    CopyRecord(run);
    status = FileRequest(run.oldFile, kOpGetNext, run.keyBuffer);
  }
  // Anything but the end of the file means records were left behind.
  if (status != kStatusEndOfFile) ReportReadFailed(status);
}

}  // namespace

void PurgeMailIndex() {
  CreateMailIndex(kNewMailIndexFileName);
  Run run;
  int16_t status = OpenDataFile(run.oldFile, kMailIndexFileName, kOpenNormal);
  if (status != kStatusSuccess) {
    ReportCannotOpen(kMailIndexFileName, status);
    return;
  }
  status = OpenDataFile(run.newFile, kNewMailIndexFileName, kOpenNormal);
  if (status != kStatusSuccess) {
    ReportCannotOpen(kNewMailIndexFileName, status);
    // The old file is already open at this point, unlike at the return above.
    FileRequest(run.oldFile, kOpClose, run.keyBuffer);
    return;
  }
  // Before the first record goes in: the copy holds the same mail.
  platform::GiveCopyTheOwnerOf(run.oldFile.positionBlock, run.newFile.positionBlock);
  platform::ExpectCopyOf(run.oldFile.positionBlock, run.newFile.positionBlock);
  CopyRecords(run);
  EndLine();
  WriteText("MAIL Purge done!");
  EndLine();
  status = FileRequest(run.newFile, kOpClose, run.keyBuffer);
  if (status != kStatusSuccess) ReportCloseFailed(kNewMailIndexFileName, status);
  FileRequest(run.oldFile, kOpClose, run.keyBuffer);
}

}  // namespace mail
