// A file's creation spec, decoded and checked, and what the keys need from
// it: where each key's segments lie in a record, how a key compares, and
// whether a record is left out of a key for holding only null values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "recordmanager/record_manager.h"
#include "recordmanager/status.h"

namespace recordmanager {

constexpr int kMaxKeys = 24;
constexpr size_t kMaxKeyLength = 255;
constexpr size_t kPageOverhead = 6;

struct SegmentLayout {
  uint16_t recordOffset;  // 0-based
  uint16_t keyOffset;     // where the segment stands in the key value
  uint16_t length;
  bool binary;
  bool nullable;
  uint8_t nullValue;
};

struct KeyLayout {
  std::vector<SegmentLayout> segments;
  uint16_t length = 0;
  bool duplicates = false;
  bool modifiable = false;
  bool nullable = false;  // some segment carries the null flag
};

struct Schema {
  FileDescription description;  // recordCount is not kept here
  std::vector<KeyLayout> keys;
  std::vector<uint8_t> creationSpec;  // header and segments, as given
};

// Checks `spec` and decodes it into `schema`. Bytes after the last segment
// the keys use are not part of the spec.
Status ParseCreationSpec(std::span<const uint8_t> spec, Schema& schema);

// Orders two key values held in records (`a` and `b` point at records).
int CompareRecordKeys(const KeyLayout& key, const uint8_t* a, const uint8_t* b);

// Orders a key value (segments side by side, as a read returns it) against
// the key held in `record`.
int CompareValueToRecord(const KeyLayout& key, const uint8_t* value, const uint8_t* record);

// True when every segment of the key in `record` holds only its null value:
// such a record is not part of a null key.
bool IsNullKey(const KeyLayout& key, const uint8_t* record);

// True when the key's bytes are the same in both records.
bool SameKey(const KeyLayout& key, const uint8_t* a, const uint8_t* b);

void CopyKeyValue(const KeyLayout& key, const uint8_t* record, uint8_t* value);

// The key's value in `record`: where it stands when the key has one
// segment, else copied into `scratch` (kMaxKeyLength bytes). A value just
// copied is read back by the hash eight bytes at a time, and a read that
// spans two of the copy's stores waits for both to reach the cache.
const uint8_t* KeyValueIn(const KeyLayout& key, const uint8_t* record, uint8_t* scratch);

}  // namespace recordmanager
