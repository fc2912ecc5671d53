/*
 * Computes CRC-32C eight bytes at a time, with the SSE4.2 instruction where the processor has it
 * and with tables built at compile time otherwise. Both paths invert the value on entry and on
 * return, so a result can be passed back in to continue over further bytes, starting from 0.
 */
#include "platform/recordmanager/crc32c.h"

#include "platform/recordmanager/little_endian.h"

#include <array>
#include <cstring>

namespace recordmanager {
namespace {

constexpr uint32_t kPolynomial = 0x82F63B78;  // reflected Castagnoli

struct Tables {
  uint32_t entries[8][256];
};

constexpr Tables MakeTables() {
  Tables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? kPolynomial : 0);
    tables.entries[0][i] = crc;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    for (int t = 1; t < 8; ++t) {
      uint32_t previous = tables.entries[t - 1][i];
      // Table t holds the effect of a byte followed by t zero bytes, made by pushing the entry of
      // table t - 1 through one more zero byte.
      tables.entries[t][i] = (previous >> 8) ^ tables.entries[0][previous & 0xFF];
    }
  }
  return tables;
}

constexpr Tables kTables = MakeTables();

#if defined(__x86_64__)
// The attribute allows the instruction in this function alone, so call it only after
// HasHardwareCrc has said yes.
__attribute__((target("sse4.2"))) uint32_t Crc32cHardware(uint32_t crc, const uint8_t* data, size_t length) {
  uint64_t value = ~crc;
  while (length >= 8) {
    uint64_t word;
    std::memcpy(&word, data, 8);
    value = __builtin_ia32_crc32di(value, word);
    data += 8;
    length -= 8;
  }
  uint32_t small = static_cast<uint32_t>(value);
  while (length > 0) {
    small = __builtin_ia32_crc32qi(small, *data);
    ++data;
    --length;
  }
  return ~small;
}

bool HasHardwareCrc() {
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
}
#endif

}  // namespace

uint32_t Crc32cPortable(uint32_t crc, const uint8_t* data, size_t length) {
  const auto& t = kTables.entries;
  uint32_t value = ~crc;
  while (length >= 8) {
    // The 32-bit running value meets only the first four bytes. Byte 0 has seven more after it and
    // so uses table 7, down to byte 7 with table 0.
    uint32_t low = value ^ LoadLongAt(data);
    value = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][data[4]] ^
            t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    data += 8;
    length -= 8;
  }
  while (length > 0) {
    value = (value >> 8) ^ t[0][(value ^ *data) & 0xFF];
    ++data;
    --length;
  }
  return ~value;
}

bool Crc32cUsesHardware() {
#if defined(__x86_64__)
  return HasHardwareCrc();
#else
  return false;
#endif
}

uint32_t Crc32c(uint32_t crc, const uint8_t* data, size_t length) {
#if defined(__x86_64__)
  if (HasHardwareCrc()) return Crc32cHardware(crc, data, length);
#endif
  return Crc32cPortable(crc, data, length);
}

}  // namespace recordmanager
