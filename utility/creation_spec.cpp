/*
 * Turns a table of key segments into creation bytes through the record manager's encoder, then
 * submits them through the call gate as a Create.
 */
#include "utility/creation_spec.h"

#include "utility/callgate.h"
#include "utility/operations.h"

namespace utility {

FileCreationSpec BuildCreationSpec(uint16_t recordLength, uint16_t pageSize, uint16_t numberOfIndexes,
                                   std::span<const KeySegmentSpec> segments) {
  return FileCreationSpec{recordmanager::EncodeCreationSpec(recordLength, pageSize, numberOfIndexes, segments)};
}

int16_t CreateRecordManagerFile(const char* fileName, FileCreationSpec& spec) {
  PositionBlock positionBlock{};
  FileNameKey fileNameKey = MakeFileNameKey(fileName);
  // The length travels as 16 bits; one segment gives 16 + 16 = 32.
  uint16_t dataLength = static_cast<uint16_t>(spec.bytes.size());
  return CallRecordManager(kOpCreate, positionBlock, spec.bytes, dataLength, fileNameKey, 0);
}

}  // namespace utility
