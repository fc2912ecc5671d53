/*
 * Converts the old user file into the new one, record by record. ConvertUserFile opens and closes
 * the files; in between, ConvertUsers reads the old file by key 0, has BuildUserRecord fill the
 * new file's record buffer from the old file's, and inserts the result. One Run carries both files
 * and their record buffers through these steps.
 */
#include "users/convert_user_file.h"

#include <cstring>

#include "users/old_user_record.h"
#include "users/user_file.h"
#include "users/user_record.h"
#include "users/user_record_conversion.h"
#include "utility/console.h"
#include "utility/data_file.h"
#include "utility/report_lines.h"

namespace users {

using namespace utility;

namespace {

struct Run {
  DataFile<OldUserRecord> oldFile;
  DataFile<UserRecord> newFile;
  // Both files share this buffer; six bytes are the length of key 0 in either record.
  uint8_t keyBuffer[6]{};
};

// A short old record must not carry bytes of the one read before it.
int16_t ReadOldUser(Run& run, int16_t operation) {
  std::memset(&run.oldFile.record, 0, sizeof run.oldFile.record);
  return FileRequest(run.oldFile, operation, run.keyBuffer);
}

void InsertNewUser(Run& run) {
  // BuildUserRecord copied these bytes from the old record, so the shared buffer still holds the
  // identifier just read when the old file's Get Next is made.
  std::memcpy(run.keyBuffer, run.newFile.record.UserId, sizeof run.keyBuffer);
  int16_t status = FileRequest(run.newFile, kOpInsert, run.keyBuffer);
  if (status != kStatusSuccess) ReportRecordNotAdded(run.oldFile.record.OldUserId, status);
}

void ConvertUsers(Run& run) {
  int16_t status = ReadOldUser(run, kOpGetFirst);
  if (status != kStatusSuccess) {
    ReportReadFailed(status);
    return;
  }
  while (status == kStatusSuccess) {
    WriteText("Converting: ");
    WriteField(run.oldFile.record.OldUserId);
    EndLine();
    BuildUserRecord(run.oldFile.record, run.newFile.record);
    InsertNewUser(run);
    status = ReadOldUser(run, kOpGetNext);
  }
  // Only the end of the old file ends the loop quietly: anything else means
  // users were left behind, and the operator must see it.
  if (status != kStatusEndOfFile) ReportReadFailed(status);
}

}  // namespace

void ConvertUserFile() {
  Run run;
  int16_t status = OpenDataFile(run.oldFile, kOldUserFileName, kOpenNormal);
  if (status != kStatusSuccess) {
    ReportCannotOpen(kOldUserFileName, status);
    return;
  }
  // A refused create does not end the run; whether the user file opens decides that.
  CreateUserFile(kUserconvCreateFailure);
  status = OpenDataFile(run.newFile, kUserFileName, kOpenNormal);
  if (status != kStatusSuccess) {
    ReportCannotOpen(kUserFileName, status);
    FileRequest(run.oldFile, kOpClose, run.keyBuffer);
    return;
  }
  ConvertUsers(run);
  WriteText("User Conversion done!");
  EndLine();
  status = FileRequest(run.newFile, kOpClose, run.keyBuffer);
  if (status != kStatusSuccess) ReportCloseFailed(kUserFileName, status);
  // The old file was only read, so the status of its close is not looked at.
  FileRequest(run.oldFile, kOpClose, run.keyBuffer);
}

}  // namespace users
