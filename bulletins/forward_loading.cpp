#include "bulletins/forward_loading.h"

#include <cstring>
#include <string>

#include "bulletins/byte_source.h"
#include "bulletins/forward_list.h"
#include "bulletins/forwarding_record.h"
#include "bulletins/station_record.h"
#include "platform/text_file.h"
#include "recmgr/callgate.h"
#include "recmgr/console.h"
#include "recmgr/operations.h"
#include "recmgr/record_fields.h"
#include "recmgr/report_lines.h"

namespace {

// Identifies this file in the "Runtime error" line of a failed list
// operation.
constexpr uint16_t kModule = 0x0045;

// Of a longer answer only this much names the list; the rest is ignored.
constexpr size_t kMaxListNameLength = 79;

constexpr uint16_t kLastForwardingStation = 99;

struct ForwardLoad {
  PositionBlock stationBlock{};
  StationRecord stationRecord{};
  uint16_t stationLength = 0;
  PositionBlock forwardingBlock{};
  ForwardingRecord forwardingRecord{};
  uint16_t forwardingLength = 0;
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
  if (error != 0) StopOnFailedList(error, __LINE__);
  return file;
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

void OpenDataFile(const char* name, PositionBlock& block, std::span<uint8_t> record, uint16_t& length) {
  FileNameKey fileName = MakeFileNameKey(name);
  length = static_cast<uint16_t>(record.size());
  int16_t status = CallRecordManager(kOpOpen, block, record, length, fileName, kOpenNormal);
  if (status == kStatusSuccess) return;
  ReportCannotOpen(name, status);
  StopProgram(1);
}

void OpenStationFile(ForwardLoad& load) {
  OpenDataFile(kStationFileName, load.stationBlock, AsBytes(load.stationRecord), load.stationLength);
}

void OpenForwardingFile(ForwardLoad& load) {
  OpenDataFile(kForwardingFileName, load.forwardingBlock, AsBytes(load.forwardingRecord), load.forwardingLength);
}

bool FindStation(ForwardLoad& load, const ListName& stationName) {
  ListName key = stationName;
  return CallRecordManager(kOpGetEqual, load.stationBlock, AsBytes(load.stationRecord), load.stationLength, key, 0) ==
         kStatusSuccess;
}

void UpdateForwardName(ForwardLoad& load, const ListName& forwardName, uint16_t stationNumber) {
  AddToStationSet(load.forwardingRecord.StationSet, stationNumber);
  WriteText("  - Update ");
  WriteField(forwardName);
  EndLine();
  ListName key = forwardName;
  int16_t status =
      CallRecordManager(kOpUpdate, load.forwardingBlock, AsBytes(load.forwardingRecord), load.forwardingLength, key, 0);
  if (status != kStatusSuccess) ReportRecordNotUpdated(forwardName, status);
}

void AddForwardName(ForwardLoad& load, const ListName& forwardName, uint16_t stationNumber) {
  ForwardingRecord& record = load.forwardingRecord;
  std::memcpy(record.ForwardName, forwardName.data(), kForwardNameLength);
  ClearStationSet(record.StationSet);
  AddToStationSet(record.StationSet, stationNumber);
  WriteText("  - Added  ");
  WriteField(forwardName);
  EndLine();
  ListName key = forwardName;
  int16_t status = CallRecordManager(kOpInsert, load.forwardingBlock, AsBytes(record), load.forwardingLength, key, 0);
  if (status != kStatusSuccess) ReportRecordNotAdded(forwardName, status);
}

// Any failed Get Equal, not only a missing key, counts as a forward name
// without a record.
void LoadForwardName(ForwardLoad& load, uint16_t stationNumber) {
  ListName forwardName = ParseForwardName(load.list.line);
  ListName key = forwardName;
  int16_t status = CallRecordManager(kOpGetEqual, load.forwardingBlock, AsBytes(load.forwardingRecord),
                                     load.forwardingLength, key, 0);
  if (status == kStatusSuccess) {
    UpdateForwardName(load, forwardName, stationNumber);
  } else {
    AddForwardName(load, forwardName, stationNumber);
  }
}

// A station that is not found or takes no part in forwarding returns with
// no line read after its station line, so the caller takes the next line
// as the start of a block.
void LoadStationBlock(ForwardLoad& load) {
  ListName stationName = ParseStationName(load.list.line);
  WriteText("BBS: ");
  WriteField(stationName);
  EndLine();
  if (!FindStation(load, stationName)) return;
  uint16_t stationNumber = LoadWord(load.stationRecord.StationNumber);
  if (stationNumber == 0 || stationNumber > kLastForwardingStation) return;
  while (!NextListLine(load.list)) {
    if (IsForwardNameLine(load.list.line)) LoadForwardName(load, stationNumber);
  }
}

void CloseDataFiles(ForwardLoad& load) {
  uint8_t scratch[kForwardNameLength] = {};
  int16_t status = CallRecordManager(kOpClose, load.forwardingBlock, AsBytes(load.forwardingRecord),
                                     load.forwardingLength, scratch, 0);
  if (status != kStatusSuccess) ReportCloseFailed(kForwardingFileName, status);
  CallRecordManager(kOpClose, load.stationBlock, AsBytes(load.stationRecord), load.stationLength, scratch, 0);
}

}  // namespace

void LoadForwardList() {
  ForwardLoad load;
  WriteText("Enter Forward File Name : ");
  ListFile listFile = OpenListFile();
  TextFileByteSource fileSource(listFile.text);
  KeyboardByteSource keyboardSource;
  ByteSource& source = listFile.fromKeyboard ? static_cast<ByteSource&>(keyboardSource) : fileSource;
  BeginForwardList(load.list, source, StopOnFailedListRead);
  OpenStationFile(load);
  OpenForwardingFile(load);
  do {
    if (NextListLine(load.list)) continue;
    if (IsStationLine(load.list.line)) {
      LoadStationBlock(load);
    } else {
      SkipBlock(load.list);
    }
  } while (!ForwardListAtEnd(load.list));
  CloseListFile(listFile);
  if (load.list.loneLineFeedSeen) WarnOfLineFeedEnds(listFile);
  CloseDataFiles(load);
}
