/*
 * Turns the bytes of a creation spec into key layouts, then compares, tests and copies keys by
 * walking those layouts. ParseCreationSpec does the bounds checks: it lets no segment reach past
 * the record or a key grow beyond kMaxKeyLength. The other functions rely on that and check
 * nothing, so they need whole records of the schema's length. Each segment has two offsets, one
 * into the record and one into the joined key value, and a function picks by which of the two it
 * was handed.
 */
#include "recordmanager/schema.h"

#include <cstring>

namespace recordmanager {
namespace {

constexpr uint16_t kKnownFlags = kKeyDuplicates | kKeyModifiable | kKeyBinary | kKeyNull | kKeySegmented;

// The page size is checked first because the record length is measured against it: a 512-byte page
// takes records of at most 506 bytes.
Status CheckHeader(uint16_t recordLength, uint16_t pageSize, uint16_t keyCount) {
  if (pageSize < 512 || pageSize > 4096 || pageSize % 512 != 0) return kPageSizeError;
  if (keyCount == 0 || keyCount > kMaxKeys) return kNumberOfKeys;
  if (recordLength < 4 || recordLength + kPageOverhead > pageSize) return kInvalidRecordLength;
  return kSuccess;
}

// Unsigned little-endian integers compare from their most significant byte.
int CompareBinary(const uint8_t* a, const uint8_t* b, size_t length) {
  // Example: 256 is stored as 00 01 and 255 as FF 00; the last bytes, 01 and 00, decide, so 256 is
  // the greater.
  for (size_t i = length; i > 0; --i) {
    if (a[i - 1] != b[i - 1]) return a[i - 1] < b[i - 1] ? -1 : 1;
  }
  return 0;
}

int CompareSegment(const SegmentLayout& segment, const uint8_t* a, const uint8_t* b) {
  if (segment.binary) return CompareBinary(a, b, segment.length);
  int result = std::memcmp(a, b, segment.length);
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

}  // namespace

Status ParseCreationSpec(std::span<const uint8_t> spec, Schema& schema) {
  if (spec.size() < kSpecHeaderSize) return kDataBufferLength;
  CreationSpecHeader header = DecodeSpecHeader(spec.data());
  uint16_t recordLength = header.recordLength;
  uint16_t pageSize = header.pageSize;
  uint16_t keyCount = header.keyCount;
  Status status = CheckHeader(recordLength, pageSize, keyCount);
  if (status != kSuccess) return status;

  Schema parsed;
  parsed.description.recordLength = recordLength;
  parsed.description.pageSize = pageSize;
  parsed.description.keyCount = keyCount;
  size_t available = (spec.size() - kSpecHeaderSize) / kSpecSegmentSize;
  // Runs on across keys, since the segments of all keys stand in one list.
  size_t next = 0;
  for (uint16_t k = 0; k < keyCount; ++k) {
    KeyLayout key;
    bool continues = true;
    while (continues) {
      // Running out before a key's first segment means the buffer is too short; running out later
      // means a segment promised another that is not there.
      if (next >= available) return key.segments.empty() ? kDataBufferLength : kInvalidKeyPosition;
      KeySegment segment = DecodeSpecSegment(&spec[kSpecHeaderSize + kSpecSegmentSize * next]);
      if (segment.flags & ~kKnownFlags) return kInvalidKeyPosition;
      if (segment.length == 0) return kInvalidKeyLength;
      // Positions count from 1. In an 8-byte record, 4 bytes at position 5 end at 8 and fit; at
      // position 6 they end at 9 and are refused.
      if (segment.position == 0 || segment.position - 1 + segment.length > recordLength) {
        return kInvalidKeyPosition;
      }
      if (key.length + segment.length > kMaxKeyLength) return kInvalidKeyLength;
      // Duplicates and modifiable come from the first segment alone, while a null flag on any
      // segment makes the key nullable.
      if (key.segments.empty()) {
        key.duplicates = segment.flags & kKeyDuplicates;
        key.modifiable = segment.flags & kKeyModifiable;
      }
      bool nullable = segment.flags & kKeyNull;
      key.nullable = key.nullable || nullable;
      // The key's length so far is where this segment starts in the value: segments of 4 and 2
      // bytes get key offsets 0 and 4.
      key.segments.push_back(SegmentLayout{static_cast<uint16_t>(segment.position - 1), key.length, segment.length,
                                           (segment.flags & kKeyBinary) != 0, nullable, segment.nullValue});
      key.length = static_cast<uint16_t>(key.length + segment.length);
      parsed.description.segments.push_back(segment);
      continues = segment.flags & kKeySegmented;
      ++next;
    }
    parsed.keys.push_back(std::move(key));
  }
  parsed.creationSpec.assign(spec.begin(), spec.begin() + kSpecHeaderSize + kSpecSegmentSize * next);
  // Stored only after every check passed, so a refused spec leaves the caller's schema as it was.
  schema = std::move(parsed);
  return kSuccess;
}

int CompareRecordKeys(const KeyLayout& key, const uint8_t* a, const uint8_t* b) {
  for (const SegmentLayout& segment : key.segments) {
    int result = CompareSegment(segment, a + segment.recordOffset, b + segment.recordOffset);
    if (result != 0) return result;
  }
  return 0;
}

int CompareValueToRecord(const KeyLayout& key, const uint8_t* value, const uint8_t* record) {
  for (const SegmentLayout& segment : key.segments) {
    int result = CompareSegment(segment, value + segment.keyOffset, record + segment.recordOffset);
    if (result != 0) return result;
  }
  return 0;
}

// A single differing byte in any segment keeps the record in the key.
bool IsNullKey(const KeyLayout& key, const uint8_t* record) {
  if (!key.nullable) return false;
  for (const SegmentLayout& segment : key.segments) {
    const uint8_t* bytes = record + segment.recordOffset;
    for (uint16_t i = 0; i < segment.length; ++i) {
      if (bytes[i] != segment.nullValue) return false;
    }
  }
  return true;
}

bool SameKey(const KeyLayout& key, const uint8_t* a, const uint8_t* b) {
  for (const SegmentLayout& segment : key.segments) {
    if (std::memcmp(a + segment.recordOffset, b + segment.recordOffset, segment.length) != 0) return false;
  }
  return true;
}

void CopyKeyValue(const KeyLayout& key, const uint8_t* record, uint8_t* value) {
  for (const SegmentLayout& segment : key.segments) {
    std::memcpy(value + segment.keyOffset, record + segment.recordOffset, segment.length);
  }
}

// The result lives only as long as `record` or `scratch`, whichever it points into.
const uint8_t* KeyValueIn(const KeyLayout& key, const uint8_t* record, uint8_t* scratch) {
  if (key.segments.size() == 1) return record + key.segments.front().recordOffset;
  CopyKeyValue(key, record, scratch);
  return scratch;
}

}  // namespace recordmanager
