/*
 * Builds unload records in two ways, in memory and straight into an OutputFile. Both take the
 * length prefix from LengthPrefix, so their bytes agree. UnloadWriter needs one Finish after the
 * last Write, for the end mark and the flush.
 */
#include "tools/unload_writer.h"

#include <algorithm>
#include <charconv>

namespace rmutil {
namespace {

// The record's length in decimal and the comma after it.
std::string_view LengthPrefix(size_t length, char (&prefix)[24]) {
  // One of the 24 bytes is held back for the comma.
  auto [end, error] = std::to_chars(prefix, prefix + sizeof prefix - 1, length);
  (void)error;  // a size_t always fits in 23 characters
  *end++ = ',';
  return std::string_view(prefix, static_cast<size_t>(end - prefix));
}

}  // namespace

size_t UnloadRecordSize(size_t length) {
  char prefix[24];
  // A length of 275 gives 4 + 275 + 2 = 281.
  return LengthPrefix(length, prefix).size() + length + 2;
}

char* PlaceUnloadRecord(std::span<const uint8_t> record, char* out) {
  char prefix[24];
  std::string_view lengthPrefix = LengthPrefix(record.size(), prefix);
  out = std::copy(lengthPrefix.begin(), lengthPrefix.end(), out);
  out = std::copy(record.begin(), record.end(), out);
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

void AppendUnloadRecord(std::span<const uint8_t> record, std::string& out) {
  const size_t at = out.size();
  out.resize(at + UnloadRecordSize(record.size()));
  // The address is taken after the resize, which may move the string's storage.
  PlaceUnloadRecord(record, out.data() + at);
}

bool UnloadWriter::Write(std::span<const uint8_t> record) {
  char prefix[24];
  return output_.Append(LengthPrefix(record.size(), prefix)) && output_.Append(record) &&
         output_.Append(std::string_view("\r\n", 2));
}

bool UnloadWriter::Finish() {
  const char endMark = static_cast<char>(kUnloadEndMark);
  return output_.Append(std::string_view(&endMark, 1)) && output_.Flush();
}

}  // namespace rmutil
