// The file creation spec that Create takes, written from a table of key
// segments, and rebuilt from an open file's description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/recordmanager/record_manager.h"

namespace rmutil {

// Keys in a table of segments: every segment without the segmented flag
// ends a key. False, with `error` set, when the last segment says the key
// goes on.
bool CountKeys(std::span<const recordmanager::KeySegment> segments, uint16_t& keyCount, std::string& error);

std::vector<uint8_t> EncodeCreationSpec(uint16_t recordLength, uint16_t pageSize, uint16_t keyCount,
                                        std::span<const recordmanager::KeySegment> segments);

// The creation spec a file was made with, so that a copy of it can be made.
std::vector<uint8_t> CreationSpecOf(const recordmanager::FileDescription& description);

}  // namespace rmutil
