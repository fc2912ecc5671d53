/*
 * Turns key segments and header values into the byte layout of a creation spec and back. Packed
 * structs of byte arrays fix the offsets, while StoreWord and LoadWord convert the 16-bit fields,
 * so neither padding nor the machine's byte order reaches the buffer. Nothing is checked for sense
 * here: the decoders return whatever the bytes say, and CountKeys judges only how the segments
 * group into keys.
 */
#include "recordmanager/creation_spec.h"

#include <cstring>

#include "recordmanager/little_endian.h"

namespace recordmanager {
namespace {

#pragma pack(push, 1)
struct HeaderBytes {
  uint8_t recordLength[2];
  uint8_t pageSize[2];
  uint8_t numberOfIndexes[2];
  uint8_t reserved1[4];
  uint8_t fileFlags[2];
  uint8_t reserved2[2];
  uint8_t preallocation[2];
};

struct SegmentBytes {
  uint8_t position[2];
  uint8_t length[2];
  uint8_t keyFlags[2];
  uint8_t reserved1[4];
  uint8_t extendedType;
  uint8_t nullValue;
  uint8_t reserved2[4];
};
#pragma pack(pop)

// A field added or resized above stops the build here instead of shifting the bytes of every spec.
static_assert(sizeof(HeaderBytes) == kSpecHeaderSize);
static_assert(offsetof(HeaderBytes, pageSize) == 2);
static_assert(offsetof(HeaderBytes, numberOfIndexes) == 4);
static_assert(offsetof(HeaderBytes, fileFlags) == 10);
static_assert(offsetof(HeaderBytes, preallocation) == 14);
static_assert(sizeof(SegmentBytes) == kSpecSegmentSize);
static_assert(offsetof(SegmentBytes, length) == 2);
static_assert(offsetof(SegmentBytes, keyFlags) == 4);
static_assert(offsetof(SegmentBytes, extendedType) == 10);
static_assert(offsetof(SegmentBytes, nullValue) == 11);
static_assert(offsetof(SegmentBytes, reserved2) == 12);

}  // namespace

std::vector<uint8_t> EncodeCreationSpec(uint16_t recordLength, uint16_t pageSize, uint16_t keyCount,
                                        std::span<const KeySegment> segments) {
  std::vector<uint8_t> bytes(kSpecHeaderSize + segments.size() * kSpecSegmentSize, 0);
  HeaderBytes header{};
  StoreWord(header.recordLength, recordLength);
  StoreWord(header.pageSize, pageSize);
  StoreWord(header.numberOfIndexes, keyCount);
  std::memcpy(bytes.data(), &header, sizeof header);
  for (size_t i = 0; i < segments.size(); ++i) {
    // Zeroed afresh for each segment, which leaves the reserved fields and the extended type at 0.
    SegmentBytes spec{};
    StoreWord(spec.position, segments[i].position);
    StoreWord(spec.length, segments[i].length);
    StoreWord(spec.keyFlags, segments[i].flags);
    spec.nullValue = segments[i].nullValue;
    std::memcpy(bytes.data() + kSpecHeaderSize + i * kSpecSegmentSize, &spec, sizeof spec);
  }
  return bytes;
}

CreationSpecHeader DecodeSpecHeader(const uint8_t* header) {
  HeaderBytes raw;
  // Copied out because `header` may point at any alignment inside a caller's buffer.
  std::memcpy(&raw, header, sizeof raw);
  return CreationSpecHeader{LoadWord(raw.recordLength), LoadWord(raw.pageSize), LoadWord(raw.numberOfIndexes)};
}

KeySegment DecodeSpecSegment(const uint8_t* segment) {
  SegmentBytes raw;
  std::memcpy(&raw, segment, sizeof raw);
  return KeySegment{LoadWord(raw.position), LoadWord(raw.length), LoadWord(raw.keyFlags), raw.nullValue};
}

// Flags of segmented, 0, 0 over three segments give two keys, the first made of two segments. An
// empty table gives 0 keys and true. keyCount is set even when the result is false, and then
// leaves out the unfinished key.
bool CountKeys(std::span<const KeySegment> segments, uint16_t& keyCount) {
  keyCount = 0;
  for (const KeySegment& segment : segments) {
    if (!(segment.flags & kKeySegmented)) ++keyCount;
  }
  return segments.empty() || !(segments.back().flags & kKeySegmented);
}

}  // namespace recordmanager
