// The file creation spec, the data buffer of every Create: a 16-byte header
// and 16 bytes per key segment, integers little-endian. Everything that
// writes one (the utilities' builder, rmutil, the library) writes it here;
// ParseCreationSpec (schema.h) reads and checks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "recordmanager/interrupt_contract.h"

namespace recordmanager {

constexpr size_t kSpecHeaderSize = 16;
constexpr size_t kSpecSegmentSize = 16;

// A segment's flags are the key flags of the interrupt contract.
struct KeySegment {
  uint16_t position = 0;  // 1-based
  uint16_t length = 0;
  uint16_t flags = 0;
  uint8_t nullValue = 0;
};

// The spec's header and `segments` in order; every reserved field, the file
// flags and the preallocation are 0.
std::vector<uint8_t> EncodeCreationSpec(uint16_t recordLength, uint16_t pageSize, uint16_t keyCount,
                                        std::span<const KeySegment> segments);

// The header's record length, page size and number of keys, from the first
// kSpecHeaderSize bytes at `header`.
struct CreationSpecHeader {
  uint16_t recordLength = 0;
  uint16_t pageSize = 0;
  uint16_t keyCount = 0;
};
CreationSpecHeader DecodeSpecHeader(const uint8_t* header);

// The segment spec of kSpecSegmentSize bytes at `segment`.
KeySegment DecodeSpecSegment(const uint8_t* segment);

// The number of keys a table of segments makes: a segment without the
// segmented flag ends a key. False when the last segment says its key goes
// on, which no spec can say.
bool CountKeys(std::span<const KeySegment> segments, uint16_t& keyCount);

}  // namespace recordmanager
