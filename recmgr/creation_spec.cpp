/*
 * Builds the byte block that describes a new record-manager file and sends it in a Create request.
 * BuildCreationSpec writes one header and then one record per key segment, in the order given;
 * CreateRecordManagerFile passes those bytes as the data buffer and returns the status. Integers
 * are stored low byte first in byte arrays, so the host's byte order does not matter.
 */
#include "recmgr/creation_spec.h"

#include <cstddef>
#include <cstring>

#include "recmgr/callgate.h"
#include "recmgr/operations.h"
#include "recmgr/record_fields.h"

namespace {

#pragma pack(push, 1)
struct CreationHeader {
  uint8_t recordLength[2];
  uint8_t pageSize[2];
  uint8_t numberOfIndexes[2];
  uint8_t reserved[4];
  uint8_t fileFlags[2];
  uint8_t reserved2[2];
  uint8_t preallocation[2];
};

struct KeySegmentRecord {
  uint8_t position[2];
  uint8_t length[2];
  uint8_t keyFlags[2];
  uint8_t reserved[4];
  uint8_t extendedType;
  uint8_t nullValue;
  uint8_t reserved2[4];
};
#pragma pack(pop)

// These pin the layout: a field added or resized would shift the ones after it, and the build
// stops here.
static_assert(sizeof(CreationHeader) == kCreationHeaderSize);
static_assert(offsetof(CreationHeader, pageSize) == 2);
static_assert(offsetof(CreationHeader, numberOfIndexes) == 4);
static_assert(offsetof(CreationHeader, fileFlags) == 10);
static_assert(offsetof(CreationHeader, preallocation) == 14);
static_assert(sizeof(KeySegmentRecord) == kKeySegmentSpecSize);
static_assert(offsetof(KeySegmentRecord, length) == 2);
static_assert(offsetof(KeySegmentRecord, keyFlags) == 4);
static_assert(offsetof(KeySegmentRecord, extendedType) == 10);
static_assert(offsetof(KeySegmentRecord, nullValue) == 11);
static_assert(offsetof(KeySegmentRecord, reserved2) == 12);

}  // namespace

// `numberOfIndexes` is stored as given, not derived from the segments: two segments joined by
// kKeySegmented make one index.
FileCreationSpec BuildCreationSpec(uint16_t recordLength, uint16_t pageSize, uint16_t numberOfIndexes,
                                   std::span<const KeySegmentSpec> segments) {
  CreationHeader header;
  std::memset(&header, 0, sizeof header);
  StoreWord(header.recordLength, recordLength);
  StoreWord(header.pageSize, pageSize);
  StoreWord(header.numberOfIndexes, numberOfIndexes);

  FileCreationSpec spec;
  // Two segments give 16 + 16 * 2 = 48 bytes.
  spec.bytes.resize(kCreationHeaderSize + kKeySegmentSpecSize * segments.size());
  std::memcpy(spec.bytes.data(), &header, sizeof header);
  uint8_t* next = spec.bytes.data() + kCreationHeaderSize;
  for (const KeySegmentSpec& segment : segments) {
    KeySegmentRecord record;
    std::memset(&record, 0, sizeof record);
    StoreWord(record.position, segment.position);
    StoreWord(record.length, segment.length);
    StoreWord(record.keyFlags, segment.flags);
    record.nullValue = segment.nullValue;
    std::memcpy(next, &record, sizeof record);
    next += sizeof record;
  }
  return spec;
}

int16_t CreateRecordManagerFile(const char* fileName, FileCreationSpec& spec) {
  // The block lives only for this call; to use the new file, a caller opens it with a block of its
  // own.
  PositionBlock positionBlock{};
  FileNameKey fileNameKey = MakeFileNameKey(fileName);
  uint16_t dataLength = static_cast<uint16_t>(spec.bytes.size());
  return CallRecordManager(kOpCreate, positionBlock, spec.bytes, dataLength, fileNameKey, 0);
}
