// Where the forward list reader takes its bytes from: an open file
// descriptor for fwdload, memory for the tests and the fuzzer
// (tests/support/memory_byte_source.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Up to `into.size()` next bytes into `into`; `count` 0 means the source
  // is at its end. Returns 0, or the errno of a failed read.
  virtual int Read(std::span<uint8_t> into, size_t& count) = 0;
};

// Reads an open file descriptor; the caller opens and closes it.
class FileDescriptorByteSource : public ByteSource {
 public:
  explicit FileDescriptorByteSource(int fd) : fd_(fd) {}
  int Read(std::span<uint8_t> into, size_t& count) override;

 private:
  int fd_;
};

// Standard input after the keyboard line the operator answered with, read
// through the console so that nothing it read ahead is lost.
class KeyboardByteSource : public ByteSource {
 public:
  int Read(std::span<uint8_t> into, size_t& count) override;
};
