/*
 * Serves bytes from memory through successive calls, copying what fits and returning 0 throughout;
 * the end shows as a count of zero, not as an error.
 */
#include "tests/support/memory_byte_source.h"

#include <cstring>

int MemoryByteSource::Read(std::span<uint8_t> into, size_t& count) {
  lastReadStart_ = position_;
  size_t left = bytes_.size() - position_;
  count = into.size() < left ? into.size() : left;
  if (count > chunk_) count = chunk_;
  if (count > 0) std::memcpy(into.data(), bytes_.data() + position_, count);
  position_ += count;
  return 0;
}

int PieceByteSource::Read(std::span<uint8_t> into, size_t& count) {
  ++reads_;
  count = 0;
  if (next_ == pieces_.size()) return 0;
  std::string& piece = pieces_[next_];
  count = into.size() < piece.size() ? into.size() : piece.size();
  std::memcpy(into.data(), piece.data(), count);
  // A piece longer than `into` keeps its tail for the next Read.
  piece.erase(0, count);
  if (piece.empty()) ++next_;
  return 0;
}
