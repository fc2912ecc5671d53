// A byte source over memory, for the forward list reader's tests and its
// fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bulletins/byte_source.h"

// Hands out a byte string, at most `chunk` bytes per Read, so that tests can
// make a line straddle reads.
class MemoryByteSource : public bulletins::ByteSource {
 public:
  explicit MemoryByteSource(std::span<const uint8_t> bytes, size_t chunk = 4096)
      : bytes_(bytes), chunk_(chunk == 0 ? 1 : chunk) {}
  int Read(std::span<uint8_t> into, size_t& count) override;

 private:
  std::span<const uint8_t> bytes_;
  size_t chunk_;
  size_t position_ = 0;
};
