/*
 * Hands out the next bytes of a byte string, and gives a count of 0 once none are left.
 */
#include "tests/support/memory_byte_source.h"

#include <cstring>

int MemoryByteSource::Read(std::span<uint8_t> into, size_t& count) {
  size_t left = bytes_.size() - position_;
  count = into.size() < left ? into.size() : left;
  if (count > chunk_) count = chunk_;
  if (count > 0) std::memcpy(into.data(), bytes_.data() + position_, count);
  position_ += count;
  return 0;
}
