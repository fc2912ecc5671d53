// Little-endian integers and fixed-width character fields of the data files'
// records. Record structs hold their fields as byte arrays (alignment 1), so
// every integer goes through these helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint16_t LoadWord(const uint8_t (&field)[2]) { return static_cast<uint16_t>(field[0] | (field[1] << 8)); }

inline void StoreWord(uint8_t (&field)[2], uint16_t value) {
  field[0] = static_cast<uint8_t>(value & 0xFF);
  field[1] = static_cast<uint8_t>(value >> 8);
}

inline uint32_t LoadLong(const uint8_t (&field)[4]) {
  return static_cast<uint32_t>(field[0]) | (static_cast<uint32_t>(field[1]) << 8) |
         (static_cast<uint32_t>(field[2]) << 16) | (static_cast<uint32_t>(field[3]) << 24);
}

inline void StoreLong(uint8_t (&field)[4], uint32_t value) {
  for (int i = 0; i < 4; ++i) field[i] = static_cast<uint8_t>(value >> (8 * i));
}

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
