// The fields of the data files' records: little-endian integers (through
// little_endian.h) and fixed-width character fields. Record structs hold
// their fields as byte arrays (alignment 1), so every field goes through
// these helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "recordmanager/little_endian.h"

namespace utility {

template <size_t N>
void FillBlanks(uint8_t (&field)[N]) {
  std::memset(field, ' ', N);
}

// `text` into a blank-filled character field, cut to the field's width.
template <size_t N>
void StoreCharacters(uint8_t (&field)[N], const char* text) {
  FillBlanks(field);
  size_t length = std::strlen(text);
  std::memcpy(field, text, length < N ? length : N);
}

// A length-prefixed text field of up to N-1 characters: the length byte, then
// the characters; the bytes after the text are left as they are.
template <size_t N>
void StoreText(uint8_t (&field)[N], const uint8_t* characters, size_t length) {
  if (length > N - 1) length = N - 1;
  field[0] = static_cast<uint8_t>(length);
  std::memcpy(field + 1, characters, length);
}

}  // namespace utility
