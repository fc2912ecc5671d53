/*
 * Builds the dump text by appending to the caller's string, so one buffer can collect a whole
 * record before it is written. AppendDumpRecord puts down the header and then slices the record
 * into rows.
 */
#include "tools/dump_format.h"

#include <algorithm>
#include <cstdio>

namespace rmutil {
namespace {

// A fixed range instead of isprint, so the locale cannot change the output.
bool IsPrintable(uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

}  // namespace

void AppendDumpHeader(std::string& text, uint64_t recordNumber, size_t length) {
  text +=
      "record " + std::to_string(recordNumber) + ": " + std::to_string(length) + (length == 1 ? " byte\n" : " bytes\n");
}

void AppendDumpRow(std::string& text, size_t offset, std::span<const uint8_t> bytes) {
  if (bytes.size() > kDumpRowBytes) bytes = bytes.first(kDumpRowBytes);
  char piece[32];
  std::snprintf(piece, sizeof piece, "%04zX ", offset);
  text += piece;
  // Runs over all 16 columns even for a short row; each missing byte becomes three blanks, the
  // width of " 41", which keeps the character column aligned.
  for (size_t i = 0; i < kDumpRowBytes; ++i) {
    if (i == kDumpRowBytes / 2) text += ' ';
    if (i < bytes.size()) {
      std::snprintf(piece, sizeof piece, " %02X", bytes[i]);
      text += piece;
    } else {
      text += "   ";
    }
  }
  text += "  |";
  for (uint8_t byte : bytes) text += IsPrintable(byte) ? static_cast<char>(byte) : '.';
  text += "|\n";
}

void AppendDumpRecord(std::string& text, uint64_t recordNumber, std::span<const uint8_t> record) {
  AppendDumpHeader(text, recordNumber, record.size());
  // 33 bytes give rows at 0, 16 and 32, the last holding one byte. An empty record gets its header
  // alone.
  for (size_t offset = 0; offset < record.size(); offset += kDumpRowBytes) {
    AppendDumpRow(text, offset, record.subspan(offset, std::min(kDumpRowBytes, record.size() - offset)));
  }
}

}  // namespace rmutil
