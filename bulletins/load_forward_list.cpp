#include "bulletins/load_forward_list.h"

#include <cstring>
#include <string>

#include "bulletins/byte_source.h"
#include "bulletins/forward_list.h"
#include "bulletins/forwarding_record.h"
#include "bulletins/station_record.h"
#include "platform/text_file.h"
#include "utility/console.h"
#include "utility/data_file.h"
#include "utility/record_fields.h"
#include "utility/report_lines.h"

namespace bulletins {

using namespace utility;

namespace {

// Identifies this file in the "Runtime error" line of a failed list
// operation.
constexpr uint16_t kModule = 0x0045;

// Of a longer answer only this much names the list; the rest is ignored.
constexpr size_t kMaxListNameLength = 79;

constexpr uint16_t kLastForwardingStation = 99;

// Each request takes a copy of its name as key buffer.
struct Run {
  DataFile<StationRecord> stationFile;
  DataFile<ForwardingRecord> forwardingFile;
  ForwardList list;
};

// The lines already written stay on the screen above the stop's message.
[[noreturn]] void StopOnFailedList(int error, uint16_t line) {
  FlushScreen();
  StopOnFailedIo(error, kModule, line);
}

void StopOnFailedListRead(int error) { StopOnFailedList(error, __LINE__); }

// The forward list: the named file, or the rest of standard input when the
// operator answered with Enter alone.
struct ListFile {
  bool fromKeyboard = false;
  platform::TextFile text;
};

// The name finds its file whatever the letter case of the copy on disk, as
// every other file name does.
ListFile OpenListFile() {
  ListFile file;
  std::string name = ReadKeyboardLine();
  if (name.size() > kMaxListNameLength) name.resize(kMaxListNameLength);
  if (name.empty()) {
    file.fromKeyboard = true;
    return file;
  }
  int error = platform::OpenTextFile(name, file.text);
  if (error == 0) return file;
  if (!file.text.refusal.empty()) WriteErrorLine(file.text.refusal);
  StopOnFailedList(error, __LINE__);
}

void CloseListFile(ListFile& file) {
  if (file.fromKeyboard) return;
  int error = platform::CloseTextFile(file.text);
  if (error != 0) StopOnFailedList(error, __LINE__);
}

// The list is read as its format says, LFs and all; only the operator is
// told why nothing may have come of it.
void WarnOfLineFeedEnds(const ListFile& file) {
  std::string name = file.fromKeyboard ? "standard input" : file.text.path;
  WriteErrorLine(name +
                 ": warning: lines end in LF alone, but a forward list's lines end at CR (CR LF); "
                 "convert it with unix2dos, or sed 's/$/\\r/'");
}

// fwdload alone stops at a file it cannot open, leaving open what is open.
template <typename Record>
void OpenOrStop(DataFile<Record>& file, const char* name) {
  int16_t status = OpenDataFile(file, name, kOpenNormal);
  if (status == kStatusSuccess) return;
  ReportCannotOpen(name, status);
  StopProgram(1);
}

void OpenStationFile(Run& run) { OpenOrStop(run.stationFile, kStationFileName); }

void OpenForwardingFile(Run& run) { OpenOrStop(run.forwardingFile, kForwardingFileName); }

bool FindStation(Run& run, const ListName& stationName) {
  ListName key = stationName;
  return FileRequest(run.stationFile, kOpGetEqual, key) == kStatusSuccess;
}

void UpdateForwardName(Run& run, const ListName& forwardName, uint16_t stationNumber) {
  AddToStationSet(run.forwardingFile.record.StationSet, stationNumber);
  WriteText("  - Update ");
  WriteField(forwardName);
  EndLine();
  ListName key = forwardName;
  int16_t status = FileRequest(run.forwardingFile, kOpUpdate, key);
  if (status != kStatusSuccess) ReportRecordNotUpdated(forwardName, status);
}

void AddForwardName(Run& run, const ListName& forwardName, uint16_t stationNumber) {
  ForwardingRecord& record = run.forwardingFile.record;
  std::memcpy(record.ForwardName, forwardName.data(), kForwardNameLength);
  ClearStationSet(record.StationSet);
  AddToStationSet(record.StationSet, stationNumber);
  WriteText("  - Added  ");
  WriteField(forwardName);
  EndLine();
  ListName key = forwardName;
  int16_t status = FileRequest(run.forwardingFile, kOpInsert, key);
  if (status != kStatusSuccess) ReportRecordNotAdded(forwardName, status);
}

// Any failed Get Equal, not only a missing key, counts as a forward name
// without a record.
void LoadForwardName(Run& run, uint16_t stationNumber) {
  ListName forwardName = ParseForwardName(run.list.line);
  ListName key = forwardName;
  int16_t status = FileRequest(run.forwardingFile, kOpGetEqual, key);
  if (status == kStatusSuccess) {
    UpdateForwardName(run, forwardName, stationNumber);
  } else {
    AddForwardName(run, forwardName, stationNumber);
  }
}

// A station that is not found or takes no part in forwarding returns with
// no line read after its station line, so the caller takes the next line
// as the start of a block.
void LoadStationBlock(Run& run) {
  ListName stationName = ParseStationName(run.list.line);
  WriteText("BBS: ");
  WriteField(stationName);
  EndLine();
  if (!FindStation(run, stationName)) return;
  uint16_t stationNumber = LoadWord(run.stationFile.record.StationNumber);
  if (stationNumber == 0 || stationNumber > kLastForwardingStation) return;
  while (!NextListLine(run.list)) {
    if (IsForwardNameLine(run.list.line)) LoadForwardName(run, stationNumber);
  }
}

void CloseDataFiles(Run& run) {
  uint8_t scratch[kForwardNameLength] = {};
  int16_t status = FileRequest(run.forwardingFile, kOpClose, scratch);
  if (status != kStatusSuccess) ReportCloseFailed(kForwardingFileName, status);
  FileRequest(run.stationFile, kOpClose, scratch);
}

}  // namespace

void LoadForwardList() {
  Run run;
  WriteText("Enter Forward File Name : ");
  ListFile listFile = OpenListFile();
  TextFileByteSource fileSource(listFile.text);
  KeyboardByteSource keyboardSource;
  ByteSource& source = listFile.fromKeyboard ? static_cast<ByteSource&>(keyboardSource) : fileSource;
  BeginForwardList(run.list, source, StopOnFailedListRead);
  OpenStationFile(run);
  OpenForwardingFile(run);
  do {
    if (NextListLine(run.list)) continue;
    if (IsStationLine(run.list.line)) {
      LoadStationBlock(run);
    } else {
      SkipBlock(run.list);
    }
  } while (!ForwardListAtEnd(run.list));
  CloseListFile(listFile);
  if (run.list.loneLineFeedSeen) WarnOfLineFeedEnds(listFile);
  CloseDataFiles(run);
}

}  // namespace bulletins
