#include "tools/unload_writer.h"

#include <charconv>

namespace rmutil {

bool UnloadWriter::Write(std::span<const uint8_t> record) {
  char prefix[24];
  auto [end, error] = std::to_chars(prefix, prefix + sizeof prefix - 1, record.size());
  (void)error;  // a size_t always fits in 23 characters
  *end++ = ',';
  return output_.Append(std::string_view(prefix, static_cast<size_t>(end - prefix))) && output_.Append(record) &&
         output_.Append(std::string_view("\r\n", 2));
}

bool UnloadWriter::Finish() {
  const char endMark = static_cast<char>(kUnloadEndMark);
  return output_.Append(std::string_view(&endMark, 1)) && output_.Flush();
}

}  // namespace rmutil
