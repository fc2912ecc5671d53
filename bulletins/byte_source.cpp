/*
 * Implements the file and keyboard byte sources as thin forwards that pass each read's result and
 * count through unchanged.
 */
#include "bulletins/byte_source.h"

#include "utility/console.h"

namespace bulletins {

using namespace utility;

int TextFileByteSource::Read(std::span<uint8_t> into, size_t& count) {
  return platform::ReadTextFile(file_, into.data(), into.size(), count);
}

int KeyboardByteSource::Read(std::span<uint8_t> into, size_t& count) { return ReadKeyboardBytes(into, count); }

}  // namespace bulletins
