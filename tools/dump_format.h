// The text of `rmutil dump`: per record a header line, then rows of 16
// bytes in hex with their characters beside them:
//
//   record 1: 18 bytes
//   0000  48 45 4C 4C 4F 20 57 4F  52 4C 44 00 01 02 03 04  |HELLO WORLD.....|
//   0010  05 06                                             |..|
//
// The row starts with the offset of its first byte in the record (hex);
// bytes outside 0x20..0x7E show as '.'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace rmutil {

constexpr size_t kDumpRowBytes = 16;

void AppendDumpHeader(std::string& text, uint64_t recordNumber, size_t length);
// At most kDumpRowBytes of `bytes`, starting at `offset` in the record.
void AppendDumpRow(std::string& text, size_t offset, std::span<const uint8_t> bytes);
void AppendDumpRecord(std::string& text, uint64_t recordNumber, std::span<const uint8_t> record);

}  // namespace rmutil
