// Writes records in the unload format: per record its length in decimal
// ASCII, a comma, the record's bytes, CR LF; a Ctrl-Z after the last one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "tools/output_file.h"

namespace rmutil {

constexpr uint8_t kUnloadEndMark = 26;  // Ctrl-Z

// Appends `record` in the unload format to `out`.
void AppendUnloadRecord(std::span<const uint8_t> record, std::string& out);
// How many bytes that appends for a record of `length` bytes, and the same
// bytes put at `out`, returning where they end.
size_t UnloadRecordSize(size_t length);
char* PlaceUnloadRecord(std::span<const uint8_t> record, char* out);

class UnloadWriter {
 public:
  explicit UnloadWriter(OutputFile& output) : output_(output) {}

  bool Write(std::span<const uint8_t> record);
  // Writes the end mark and flushes.
  bool Finish();

 private:
  OutputFile& output_;
};

}  // namespace rmutil
