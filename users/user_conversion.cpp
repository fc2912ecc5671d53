/*
 * Converts the old user file into a new one by calling the record manager directly.
 * ConvertUserFile sets each file's data length, opens the old file, creates and opens the new one,
 * and closes both after ConvertUsers. The Conversion object holds all state between requests: a
 * position block, data length and record buffer per file, and one key buffer for both.
 */
#include "users/user_conversion.h"

#include <cstring>

#include "recmgr/callgate.h"
#include "recmgr/console.h"
#include "recmgr/operations.h"
#include "recmgr/report_lines.h"
#include "users/old_user_record.h"
#include "users/user_file.h"
#include "users/user_record.h"
#include "users/user_record_conversion.h"

namespace {

constexpr char kOldUserFileName[] = "BBSUSER.BTR";

// One open data file: what the record manager needs of it between requests.
struct OpenUserFile {
  // The block filled in by the open has to go with each later request on the same file, so the two
  // files must not share one.
  PositionBlock positionBlock{};
  uint16_t dataLength = 0;
};

struct Conversion {
  OpenUserFile oldFile;
  OldUserRecord oldRecord{};
  OpenUserFile newFile;
  UserRecord newRecord{};
  uint8_t keyBuffer[6]{};
};

int16_t OpenByName(const char* name, OpenUserFile& file, std::span<uint8_t> record) {
  // For an open, the key buffer argument carries the file name instead of a key.
  FileNameKey fileName = MakeFileNameKey(name);
  return CallRecordManager(kOpOpen, file.positionBlock, record, file.dataLength, AsBytes(fileName), kOpenNormal);
}

int16_t CloseFile(OpenUserFile& file, std::span<uint8_t> record, uint8_t (&keyBuffer)[6]) {
  return CallRecordManager(kOpClose, file.positionBlock, record, file.dataLength, AsBytes(keyBuffer), 0);
}

void CloseOldFile(Conversion& work) { CloseFile(work.oldFile, AsBytes(work.oldRecord), work.keyBuffer); }

// A short old record must not carry bytes of the one read before it.
int16_t ReadOldUser(Conversion& work, int16_t operation) {
  std::memset(&work.oldRecord, 0, sizeof work.oldRecord);
  return CallRecordManager(operation, work.oldFile.positionBlock, AsBytes(work.oldRecord), work.oldFile.dataLength,
                           AsBytes(work.keyBuffer), 0);
}

void InsertNewUser(Conversion& work) {
  // The key buffer last served a read of the old file, so the new record's key is put in before
  // the insert.
  std::memcpy(work.keyBuffer, work.newRecord.UserId, sizeof work.keyBuffer);
  int16_t status = CallRecordManager(kOpInsert, work.newFile.positionBlock, AsBytes(work.newRecord),
                                     work.newFile.dataLength, AsBytes(work.keyBuffer), 0);
  if (status != kStatusSuccess) ReportRecordNotAdded(work.oldRecord.OldUserId, status);
}

void ConvertUsers(Conversion& work) {
  int16_t status = ReadOldUser(work, kOpGetFirst);
  if (status != kStatusSuccess) {
    ReportReadFailed(status);
    return;
  }
  while (status == kStatusSuccess) {
    WriteText("Converting: ");
    WriteField(work.oldRecord.OldUserId);
    EndLine();
    BuildUserRecord(work.oldRecord, work.newRecord);
    InsertNewUser(work);
    status = ReadOldUser(work, kOpGetNext);
  }
  // Only the end of the old file ends the loop quietly: anything else means
  // users were left behind, and the operator must see it.
  if (status != kStatusEndOfFile) ReportReadFailed(status);
}

}  // namespace

void ConvertUserFile() {
  Conversion work;

  // The length must be set before the open, which passes it on; left at its initial 0 it would not
  // match the 41-byte record buffer.
  work.oldFile.dataLength = sizeof(OldUserRecord);
  int16_t status = OpenByName(kOldUserFileName, work.oldFile, AsBytes(work.oldRecord));
  if (status != kStatusSuccess) {
    ReportCannotOpen(kOldUserFileName, status);
    return;
  }

  CreateUserFile(kUserconvCreateFailure);

  work.newFile.dataLength = sizeof(UserRecord);
  // CreateUserFile returns no status, so this open decides whether the conversion goes on.
  status = OpenByName(kUserFileName, work.newFile, AsBytes(work.newRecord));
  if (status != kStatusSuccess) {
    ReportCannotOpen(kUserFileName, status);
    CloseOldFile(work);
    return;
  }

  ConvertUsers(work);

  // The line marks the end of the pass; users whose insert was refused have been reported one by
  // one before it.
  WriteText("User Conversion done!");
  EndLine();

  status = CloseFile(work.newFile, AsBytes(work.newRecord), work.keyBuffer);
  if (status != kStatusSuccess) ReportCloseFailed(kUserFileName, status);
  CloseOldFile(work);
}
