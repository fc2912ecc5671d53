/*
 * Walks the old mail file in key order, converts each record and inserts it into a newly created
 * mail index, writing progress and failures to the screen. One Run carries both open files and the
 * key buffer through all the steps.
 */
#include "mail/convert_mail_file.h"

#include "mail/mail_index_file.h"
#include "mail/mail_index_record.h"
#include "mail/old_mail_conversion.h"
#include "mail/old_mail_record.h"
#include "utility/console.h"
#include "utility/data_file.h"
#include "utility/record_fields.h"
#include "utility/report_lines.h"

namespace mail {

using namespace utility;

namespace {

struct Run {
  DataFile<OldMailRecord> oldFile;
  DataFile<MailIndexRecord> newFile;
  // Wide enough for a message number, key 0 of the mail index; reads and inserts share it.
  uint8_t keyBuffer[2] = {};
};

void ConvertRecord(Run& run) {
  uint16_t msgNumber = LoadWord(run.oldFile.record.MsgNumber);
  WriteText("Converting: ");
  WriteNumber(msgNumber);
  EndLine();
  ConvertOldMailRecord(run.oldFile.record, run.newFile.record);
  int16_t status = FileRequest(run.newFile, kOpInsert, run.keyBuffer);
  // A refused insert, such as a number the index already holds, costs only that record; the walk
  // goes on.
  if (status != kStatusSuccess) ReportRecordNotAdded(msgNumber, status);
}

void ConvertRecords(Run& run) {
  int16_t status = FileRequest(run.oldFile, kOpGetFirst, run.keyBuffer);
  // Here even an end of file is reported, while after the loop it is the normal finish.
  if (status != kStatusSuccess) {
    ReportReadFailed(status);
    return;
  }
  while (status == kStatusSuccess) {
    ConvertRecord(run);
    status = FileRequest(run.oldFile, kOpGetNext, run.keyBuffer);
  }
  // Anything but the end of the file means records were left behind.
  if (status != kStatusEndOfFile) ReportReadFailed(status);
}

}  // namespace

void ConvertMailFile() {
  Run run;
  // The old file is opened before the Create, so that a missing or
  // unreadable MAILFILE.BTR cannot cost an existing MAILINDX.BTR its records.
  int16_t status = OpenDataFile(run.oldFile, kOldMailFileName, kOpenNormal);
  if (status != kStatusSuccess) {
    ReportCannotOpen(kOldMailFileName, status);
    return;
  }
  // Returns no outcome: if the Create fails but an earlier index survives, the Open below succeeds
  // and records are added to that one.
  CreateMailIndex(kMailIndexFileName);
  status = OpenDataFile(run.newFile, kMailIndexFileName, kOpenNormal);
  if (status != kStatusSuccess) {
    ReportCannotOpen(kMailIndexFileName, status);
    FileRequest(run.oldFile, kOpClose, run.keyBuffer);
    return;
  }
  ConvertRecords(run);
  EndLine();
  WriteText("MAIL Conversion done!");
  EndLine();
  status = FileRequest(run.newFile, kOpClose, run.keyBuffer);
  if (status != kStatusSuccess) ReportCloseFailed(kMailIndexFileName, status);
  FileRequest(run.oldFile, kOpClose, run.keyBuffer);
}

}  // namespace mail
