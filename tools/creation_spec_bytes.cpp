/*
 * Lays out a creation spec as one 16-byte header followed by one 16-byte entry per segment, with
 * words stored low byte first. CountKeys supplies the key count that the encoder takes on trust,
 * so a caller starting from bare segments runs it first. CreationSpecOf skips that step because a
 * file description already carries its count.
 */
#include "tools/creation_spec_bytes.h"

#include <cstring>

#include "recmgr/record_fields.h"

namespace rmutil {
namespace {

#pragma pack(push, 1)
// Members are byte arrays, so the layout depends neither on alignment nor on the byte order of the
// machine; StoreWord fills them.
struct CreationHeader {
  uint8_t recordLength[2];
  uint8_t pageSize[2];
  uint8_t numberOfIndexes[2];
  uint8_t reserved1[4];
  uint8_t fileFlags[2];
  uint8_t reserved2[2];
  uint8_t preallocation[2];
};

struct SegmentSpec {
  uint8_t position[2];
  uint8_t length[2];
  uint8_t keyFlags[2];
  uint8_t reserved1[4];
  uint8_t extendedType;
  uint8_t nullValue;
  uint8_t reserved2[4];
};
#pragma pack(pop)

// The structs are copied out as raw bytes, so a moved or resized member would silently change the
// spec. These checks stop the build instead.
static_assert(sizeof(CreationHeader) == 16);
static_assert(offsetof(CreationHeader, numberOfIndexes) == 4);
static_assert(offsetof(CreationHeader, fileFlags) == 10);
static_assert(offsetof(CreationHeader, preallocation) == 14);
static_assert(sizeof(SegmentSpec) == 16);
static_assert(offsetof(SegmentSpec, keyFlags) == 4);
static_assert(offsetof(SegmentSpec, extendedType) == 10);
static_assert(offsetof(SegmentSpec, nullValue) == 11);
static_assert(offsetof(SegmentSpec, reserved2) == 12);

}  // namespace

bool CountKeys(std::span<const recordmanager::KeySegment> segments, uint16_t& keyCount, std::string& error) {
  keyCount = 0;
  for (const recordmanager::KeySegment& segment : segments) {
    // Flags 0x10, 0x11, 1, 4 make two keys: the first three segments form one and the last stands
    // alone.
    if (!(segment.flags & recordmanager::kKeySegmented)) ++keyCount;
  }
  if (!segments.empty() && (segments.back().flags & recordmanager::kKeySegmented)) {
    error = "the last key segment has flag 0x0010 but no segment follows it";
    return false;
  }
  return true;
}

std::vector<uint8_t> EncodeCreationSpec(uint16_t recordLength, uint16_t pageSize, uint16_t keyCount,
                                        std::span<const recordmanager::KeySegment> segments) {
  // Two segments give 16 + 2 * 16 = 48 bytes, with the second entry at offset 32.
  std::vector<uint8_t> bytes(sizeof(CreationHeader) + segments.size() * sizeof(SegmentSpec), 0);
  CreationHeader header{};
  StoreWord(header.recordLength, recordLength);
  StoreWord(header.pageSize, pageSize);
  StoreWord(header.numberOfIndexes, keyCount);
  std::memcpy(bytes.data(), &header, sizeof header);
  for (size_t i = 0; i < segments.size(); ++i) {
    // Zeroed for each entry, so the reserved bytes and the extended type, which are not set below,
    // go out as 0.
    SegmentSpec spec{};
    StoreWord(spec.position, segments[i].position);
    StoreWord(spec.length, segments[i].length);
    StoreWord(spec.keyFlags, segments[i].flags);
    spec.nullValue = segments[i].nullValue;
    std::memcpy(bytes.data() + sizeof header + i * sizeof spec, &spec, sizeof spec);
  }
  return bytes;
}

std::vector<uint8_t> CreationSpecOf(const recordmanager::FileDescription& description) {
  return EncodeCreationSpec(description.recordLength, description.pageSize, description.keyCount, description.segments);
}

}  // namespace rmutil
