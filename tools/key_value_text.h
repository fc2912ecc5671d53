// The key value an operator types after --from: a number for a key that is
// one binary segment, 0x and the key's bytes in hex for any key, or text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recordmanager/record_manager.h"
#include "tools/command_line.h"

namespace rmutil {

// The segments of key `keyNumber` of a file; none for a key it does not have.
std::vector<recordmanager::KeySegment> SegmentsOfKey(const recordmanager::FileDescription& description, int keyNumber);

// `text` as a value of the key made of `segments`, as Get Equal takes it
// (the segments side by side):
//   - for a key of one binary segment, a number (decimal or 0x-hexadecimal)
//     that the segment holds, stored as the segment stores it;
//   - for any other key, 0x and two hex digits per byte: the key's bytes as
//     they stand in a record (as dump shows them), zeros after them;
//   - otherwise the text's own bytes, blanks after them.
// A value longer than the key, or not a number where one is needed: false,
// and `error` says why.
bool ParseKeyValue(std::string_view text, const std::vector<recordmanager::KeySegment>& segments,
                   std::vector<uint8_t>& value, std::string& error);

// The value of `line`'s --from for the key save or dump walks in `file`;
// false after saying on standard error what is wrong with it. A key the
// file does not have gets an empty value: the walk's first read says so.
bool FromKeyValue(const CommandLine& line, const recordmanager::RecordFile& file, std::vector<uint8_t>& value);

}  // namespace rmutil
