#include "bulletins/byte_source.h"

#include <cstring>

#include "recmgr/console.h"

int MemoryByteSource::Read(std::span<uint8_t> into, size_t& count) {
  size_t left = bytes_.size() - position_;
  count = into.size() < left ? into.size() : left;
  if (count > chunk_) count = chunk_;
  if (count > 0) std::memcpy(into.data(), bytes_.data() + position_, count);
  position_ += count;
  return 0;
}

int TextFileByteSource::Read(std::span<uint8_t> into, size_t& count) {
  return platform::ReadTextFile(file_, into.data(), into.size(), count);
}

int KeyboardByteSource::Read(std::span<uint8_t> into, size_t& count) { return ReadKeyboardBytes(into, count); }
