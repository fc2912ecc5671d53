// Little-endian words (16 bits) and longs (32 bits): how every integer of a
// record, a parameter block, a creation spec and a record-manager file is
// stored. Byte-exact structs hold their integers as byte arrays
// (alignment 1), so each one is read and written through these helpers.
#pragma once

#include <cstdint>

// At any place in a byte buffer.
inline uint16_t LoadWordAt(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

inline void StoreWordAt(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

inline uint32_t LoadLongAt(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline void StoreLongAt(uint8_t* bytes, uint32_t value) {
  StoreWordAt(bytes, static_cast<uint16_t>(value));
  StoreWordAt(bytes + 2, static_cast<uint16_t>(value >> 16));
}

// In a field of a byte-exact struct, whose width the type checks.
inline uint16_t LoadWord(const uint8_t (&field)[2]) { return LoadWordAt(field); }
inline void StoreWord(uint8_t (&field)[2], uint16_t value) { StoreWordAt(field, value); }
inline uint32_t LoadLong(const uint8_t (&field)[4]) { return LoadLongAt(field); }
inline void StoreLong(uint8_t (&field)[4], uint32_t value) { StoreLongAt(field, value); }
