// One data file as a work procedure holds it for its run, and the two
// helpers every work procedure reaches its files through. Each work
// procedure keeps its run in a `Run` struct of such files and its key buffer.
#pragma once

#include <cstdint>
#include <span>

#include "utility/callgate.h"
#include "utility/operations.h"

namespace utility {

// The position block in which the record manager keeps the file's state
// from the Open to the Close, the record buffer, and the data length: set
// to the record's size just before the Open, afterwards left as each request
// leaves it (a read puts the length of the record it read there).
template <typename Record>
struct DataFile {
  PositionBlock positionBlock{};
  Record record{};
  uint16_t dataLength = 0;
};

// Opens `name` (a name such as "MAILINDX.BTR") in `openMode`; returns the
// record manager's status.
template <typename Record>
int16_t OpenDataFile(DataFile<Record>& file, const char* name, int16_t openMode) {
  FileNameKey fileName = MakeFileNameKey(name);
  file.dataLength = sizeof(Record);
  return CallRecordManager(kOpOpen, file.positionBlock, AsBytes(file.record), file.dataLength, fileName, openMode);
}

// Any other request on the file, with its own record buffer and data length.
template <typename Record>
int16_t FileRequest(DataFile<Record>& file, int16_t operation, std::span<uint8_t> keyBuffer, int16_t keyNumber = 0) {
  return CallRecordManager(operation, file.positionBlock, AsBytes(file.record), file.dataLength, keyBuffer, keyNumber);
}

}  // namespace utility
