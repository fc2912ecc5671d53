// The file creation spec, the data buffer of every Create: a 16-byte header
// and 16 bytes per key segment, built from a table of segments. The bytes
// are the record manager's own codec's (recordmanager/creation_spec.h),
// so the utilities and the record manager cannot disagree on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "recordmanager/creation_spec.h"

namespace utility {

using KeySegmentSpec = recordmanager::KeySegment;

using recordmanager::kKeyBinary;
using recordmanager::kKeyDuplicates;
using recordmanager::kKeyModifiable;
using recordmanager::kKeyNull;
using recordmanager::kKeySegmented;

struct FileCreationSpec {
  std::vector<uint8_t> bytes;  // 16 + 16 * segments
};

FileCreationSpec BuildCreationSpec(uint16_t recordLength, uint16_t pageSize, uint16_t numberOfIndexes,
                                   std::span<const KeySegmentSpec> segments);

// Creates `fileName` (key number 0: an existing file is replaced) with a
// position block that serves this request only, and returns the status.
int16_t CreateRecordManagerFile(const char* fileName, FileCreationSpec& spec);

}  // namespace utility
