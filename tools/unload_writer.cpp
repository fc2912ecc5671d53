#include "tools/unload_writer.h"

#include <charconv>

namespace rmutil {
namespace {

// The record's length in decimal and the comma after it.
std::string_view LengthPrefix(size_t length, char (&prefix)[24]) {
  auto [end, error] = std::to_chars(prefix, prefix + sizeof prefix - 1, length);
  (void)error;  // a size_t always fits in 23 characters
  *end++ = ',';
  return std::string_view(prefix, static_cast<size_t>(end - prefix));
}

}  // namespace

void AppendUnloadRecord(std::span<const uint8_t> record, std::string& out) {
  char prefix[24];
  out.append(LengthPrefix(record.size(), prefix));
  out.append(reinterpret_cast<const char*>(record.data()), record.size());
  out.append("\r\n", 2);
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
