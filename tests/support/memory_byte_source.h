// Byte sources over memory, for the forward list reader's tests and its
// fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bulletins/byte_source.h"

// Hands out a byte string, at most `chunk` bytes per Read, so that tests can
// make a line straddle reads.
class MemoryByteSource : public bulletins::ByteSource {
 public:
  explicit MemoryByteSource(std::span<const uint8_t> bytes, size_t chunk = 4096)
      : bytes_(bytes), chunk_(chunk == 0 ? 1 : chunk) {}
  int Read(std::span<uint8_t> into, size_t& count) override;

  // Where in the string the last Read began, also one that found nothing
  // left: a reader that asked for more than it needed has gone past.
  size_t lastReadStart() const { return lastReadStart_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t chunk_;
  size_t position_ = 0;
  size_t lastReadStart_ = 0;
};

// Hands out one piece per Read, as a terminal hands over each typed line,
// and counts the Reads asked for. After the last piece a Read is the end.
class PieceByteSource : public bulletins::ByteSource {
 public:
  explicit PieceByteSource(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
  int Read(std::span<uint8_t> into, size_t& count) override;

  size_t reads() const { return reads_; }

 private:
  std::vector<std::string> pieces_;
  size_t next_ = 0;
  size_t reads_ = 0;
};
