#include "bulletins/convert_bulletin_file.h"

#include <cstring>

#include "bulletins/old_bulletin_record.h"
#include "bulletins/station_file.h"
#include "bulletins/station_record.h"
#include "utility/console.h"
#include "utility/data_file.h"
#include "utility/record_fields.h"
#include "utility/report_lines.h"

namespace bulletins {

using namespace utility;

namespace {

// The 6-byte key buffer serves every request other than the Opens.
struct Run {
  DataFile<OldBulletinRecord> oldFile;
  DataFile<StationRecord> stationFile;
  uint8_t keyBuffer[kStationNameLength] = {};
};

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

void FillStationRecord(Run& run) {
  StationRecord& station = run.stationFile.record;
  const OldBulletinRecord& old = run.oldFile.record;
  std::memcpy(station.StationName, old.OldStationName, kStationNameLength);
  std::memcpy(run.keyBuffer, station.StationName, kStationNameLength);
  std::memcpy(station.StationNumber, old.OldStationNumber, 2);
  StoreWord(station.StationSpare1, 0);
  StoreLong(station.StationSpare2, 0);
  StoreWord(station.StationSpare3, 0);
  StoreWord(station.StationSpare4, 0);
}

void InsertStation(Run& run) {
  FillStationRecord(run);
  int16_t status = FileRequest(run.stationFile, kOpInsert, run.keyBuffer);
  if (status != kStatusSuccess) ReportRecordNotAdded(run.oldFile.record.OldStationName, status);
}

void CopyStations(Run& run) {
  int16_t status = FileRequest(run.oldFile, kOpGetFirst, run.keyBuffer);
  if (status != kStatusSuccess) {
    ReportReadFailed(status);
    return;
  }
  while (status == kStatusSuccess) {
    ShowOldRecord(run.oldFile.record);
    InsertStation(run);
    status = FileRequest(run.oldFile, kOpGetNext, run.keyBuffer);
  }
  // The end of the old file is the normal way out; anything else means
  // records were left behind, which the operator must not take for a
  // complete conversion.
  if (status != kStatusEndOfFile) ReportReadFailed(status);
}

}  // namespace

void ConvertBulletinFile() {
  Run run;
  // The old file is opened before the station file is replaced, so that a
  // missing or unreadable BBSBULL.BTR leaves an existing BULLSTNS.BTR alone.
  int16_t status = OpenDataFile(run.oldFile, kOldBulletinFileName, kOpenNormal);
  if (status != kStatusSuccess) {
    ReportCannotOpen(kOldBulletinFileName, status);
    return;
  }
  CreateStationFile();
  status = OpenDataFile(run.stationFile, kStationFileName, kOpenNormal);
  if (status != kStatusSuccess) {
    ReportCannotOpen(kStationFileName, status);
    FileRequest(run.oldFile, kOpClose, run.keyBuffer);
    return;
  }
  CopyStations(run);
  WriteText("Bull File conversion done!");
  EndLine();
  status = FileRequest(run.stationFile, kOpClose, run.keyBuffer);
  if (status != kStatusSuccess) ReportCloseFailed(kStationFileName, status);
  FileRequest(run.oldFile, kOpClose, run.keyBuffer);
}

}  // namespace bulletins
