#include "bulletins/bulletin_conversion.h"

#include <cstring>

#include "bulletins/old_bulletin_record.h"
#include "bulletins/station_file.h"
#include "bulletins/station_record.h"
#include "recmgr/callgate.h"
#include "recmgr/console.h"
#include "recmgr/operations.h"
#include "recmgr/record_fields.h"
#include "recmgr/report_lines.h"

namespace {

// What the conversion holds for its run: one position block, record buffer
// and data length per file, and the 6-byte key buffer every request other
// than the Opens shares.
struct Conversion {
  PositionBlock oldBlock{};
  OldBulletinRecord oldRecord{};
  uint16_t oldLength = 0;
  PositionBlock stationBlock{};
  StationRecord stationRecord{};
  uint16_t stationLength = 0;
  uint8_t keyBuffer[kStationNameLength] = {};
};

int16_t OpenFile(const char* name, PositionBlock& block, std::span<uint8_t> record, uint16_t& length) {
  FileNameKey fileName = MakeFileNameKey(name);
  length = static_cast<uint16_t>(record.size());
  return CallRecordManager(kOpOpen, block, record, length, fileName, kOpenNormal);
}

void ShowOldRecord(const OldBulletinRecord& old) {
  WriteText("Converting: ");
  WriteField(old.OldStationName);
  int16_t number = static_cast<int16_t>(LoadWord(old.OldStationNumber));
  if (number != 0) {
    WriteText(" - BBS# ");
    WriteNumber(number);
  }
  EndLine();
}

void FillStationRecord(Conversion& run) {
  StationRecord& station = run.stationRecord;
  std::memcpy(station.StationName, run.oldRecord.OldStationName, kStationNameLength);
  std::memcpy(run.keyBuffer, station.StationName, kStationNameLength);
  std::memcpy(station.StationNumber, run.oldRecord.OldStationNumber, 2);
  StoreWord(station.StationSpare1, 0);
  StoreLong(station.StationSpare2, 0);
  StoreWord(station.StationSpare3, 0);
  StoreWord(station.StationSpare4, 0);
}

void InsertStation(Conversion& run) {
  FillStationRecord(run);
  int16_t status =
      CallRecordManager(kOpInsert, run.stationBlock, AsBytes(run.stationRecord), run.stationLength, run.keyBuffer, 0);
  if (status != kStatusSuccess) ReportRecordNotAdded(run.oldRecord.OldStationName, status);
}

void CopyStations(Conversion& run) {
  int16_t status =
      CallRecordManager(kOpGetFirst, run.oldBlock, AsBytes(run.oldRecord), run.oldLength, run.keyBuffer, 0);
  if (status != kStatusSuccess) {
    ReportReadFailed(status);
    return;
  }
  while (status == kStatusSuccess) {
    ShowOldRecord(run.oldRecord);
    InsertStation(run);
    status = CallRecordManager(kOpGetNext, run.oldBlock, AsBytes(run.oldRecord), run.oldLength, run.keyBuffer, 0);
  }
  // The end of the old file is the normal way out; anything else means
  // records were left behind, which the operator must not take for a
  // complete conversion.
  if (status != kStatusEndOfFile) ReportReadFailed(status);
}

void CloseOldFile(Conversion& run) {
  CallRecordManager(kOpClose, run.oldBlock, AsBytes(run.oldRecord), run.oldLength, run.keyBuffer, 0);
}

void CloseStationFile(Conversion& run) {
  int16_t status =
      CallRecordManager(kOpClose, run.stationBlock, AsBytes(run.stationRecord), run.stationLength, run.keyBuffer, 0);
  if (status != kStatusSuccess) ReportCloseFailed(kStationFileName, status);
}

}  // namespace

void ConvertBulletinFile() {
  Conversion run;
  // The old file is opened before the station file is replaced, so that a
  // missing or unreadable BBSBULL.BTR leaves an existing BULLSTNS.BTR alone.
  int16_t status = OpenFile(kOldBulletinFileName, run.oldBlock, AsBytes(run.oldRecord), run.oldLength);
  if (status != kStatusSuccess) {
    ReportCannotOpen(kOldBulletinFileName, status);
    return;
  }
  CreateStationFile();
  status = OpenFile(kStationFileName, run.stationBlock, AsBytes(run.stationRecord), run.stationLength);
  if (status != kStatusSuccess) {
    ReportCannotOpen(kStationFileName, status);
    CloseOldFile(run);
    return;
  }
  CopyStations(run);
  WriteText("Bull File conversion done!");
  EndLine();
  CloseStationFile(run);
  CloseOldFile(run);
}
