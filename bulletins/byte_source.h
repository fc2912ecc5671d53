// Where the forward list reader takes its bytes from: the named text file or
// the keyboard for fwdload, memory for the tests and the fuzzer
// (tests/support/memory_byte_source.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/text_file.h"

namespace bulletins {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Up to `into.size()` next bytes into `into`; `count` 0 means the source
  // is at its end. Returns 0, or the errno of a failed read.
  virtual int Read(std::span<uint8_t> into, size_t& count) = 0;
};

// Reads an open text file; the caller opens and closes it.
class TextFileByteSource : public ByteSource {
 public:
  explicit TextFileByteSource(platform::TextFile& file) : file_(file) {}
  int Read(std::span<uint8_t> into, size_t& count) override;

 private:
  platform::TextFile& file_;
};

// Standard input after the keyboard line the operator answered with, read
// through the console so that nothing it read ahead is lost.
class KeyboardByteSource : public ByteSource {
 public:
  int Read(std::span<uint8_t> into, size_t& count) override;
};

}  // namespace bulletins
