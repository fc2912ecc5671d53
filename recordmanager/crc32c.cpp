#include "recordmanager/crc32c.h"

#include "recordmanager/little_endian.h"

#include <array>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
      tables.entries[t][i] = (previous >> 8) ^ tables.entries[0][previous & 0xFF];
    }
  }
  return tables;
}

constexpr Tables kTables = MakeTables();

#if defined(__x86_64__)
// Carry-less multiplication moves a 16-byte piece of the input further on
// without changing the remainder it leaves, so whole stretches are folded
// together, four pieces at a time, before the CRC instruction (one 8-byte
// step at a time, each waiting for the last) takes the rest.

// Reflected, as the powers below are: `value` times x, mod the polynomial.
constexpr uint32_t TimesX(uint32_t value) { return (value >> 1) ^ ((value & 1) ? kPolynomial : 0); }

// x^n mod the polynomial, reflected: bit k stands for x^(31-k).
constexpr uint32_t PowerOfX(uint32_t n) {
  uint32_t value = 0x80000000;
  for (uint32_t i = 0; i < n; ++i) value = TimesX(value);
  return value;
}

// What moves a 16-byte piece `bytes` further on: the factor for its first
// eight bytes and the one for its last eight, placed so that the products
// land where the piece `bytes` later stands.
struct Fold {
  uint64_t first;
  uint64_t second;
};

// `power(n)` gives x^n as PowerOfX does.
template <typename Power>
constexpr Fold FoldBy(size_t bytes, Power power) {
  return Fold{uint64_t{power(8 * bytes + 63)} << 32, uint64_t{power(8 * bytes - 1)} << 32};
}

constexpr Fold FoldBy(size_t bytes) {
  return FoldBy(bytes, [](size_t n) { return PowerOfX(static_cast<uint32_t>(n)); });
}

constexpr Fold kFoldBy16 = FoldBy(16);
constexpr Fold kFoldBy32 = FoldBy(32);
constexpr Fold kFoldBy48 = FoldBy(48);
constexpr Fold kFoldBy64 = FoldBy(64);
constexpr size_t kFoldMinimum = 64;

__attribute__((target("sse4.2,pclmul"))) __m128i Load16(const uint8_t* data) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
}

__attribute__((target("sse4.2,pclmul"))) __m128i Move(__m128i piece, Fold fold) {
  const __m128i factors = _mm_set_epi64x(static_cast<long long>(fold.second), static_cast<long long>(fold.first));
  return _mm_xor_si128(_mm_clmulepi64_si128(piece, factors, 0x00), _mm_clmulepi64_si128(piece, factors, 0x11));
}

// The state after a 16-byte piece read from state 0.
__attribute__((target("sse4.2,pclmul"))) uint32_t ReadPiece(__m128i piece) {
  uint64_t value = __builtin_ia32_crc32di(0, static_cast<uint64_t>(_mm_cvtsi128_si64(piece)));
  value = __builtin_ia32_crc32di(value, static_cast<uint64_t>(_mm_extract_epi64(piece, 1)));
  return static_cast<uint32_t>(value);
}

// Takes the whole 16-byte pieces of at least kFoldMinimum bytes and leaves
// `data` and `length` at what is left; returns the state after them.
__attribute__((target("sse4.2,pclmul"))) uint32_t FoldPieces(uint32_t state, const uint8_t*& data, size_t& length) {
  __m128i x0 = _mm_xor_si128(Load16(data), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x1 = Load16(data + 16);
  __m128i x2 = Load16(data + 32);
  __m128i x3 = Load16(data + 48);
  data += 64;
  length -= 64;
  while (length >= 64) {
    x0 = _mm_xor_si128(Move(x0, kFoldBy64), Load16(data));
    x1 = _mm_xor_si128(Move(x1, kFoldBy64), Load16(data + 16));
    x2 = _mm_xor_si128(Move(x2, kFoldBy64), Load16(data + 32));
    x3 = _mm_xor_si128(Move(x3, kFoldBy64), Load16(data + 48));
    data += 64;
    length -= 64;
  }
  __m128i x =
      _mm_xor_si128(_mm_xor_si128(Move(x0, kFoldBy48), Move(x1, kFoldBy32)), _mm_xor_si128(Move(x2, kFoldBy16), x3));
  while (length >= 16) {
    x = _mm_xor_si128(Move(x, kFoldBy16), Load16(data));
    data += 16;
    length -= 16;
  }
  // The folded piece is the input's last 16 bytes so far, read from state 0.
  return ReadPiece(x);
}

// An input of a few hundred bytes (a record's image) is too short for
// folding to pay, and the CRC instruction alone waits three cycles for each
// step before the next. Three streams over its thirds take three steps at
// once; the states of the first two are then moved on to where the third
// ends, as a 16-byte piece holding the state would be, by factors made for
// each length of stream from one pass over the powers of x.
constexpr size_t kFewestStreamWords = 3;
constexpr size_t kMostStreamWords = 42;  // inputs of 72 to 1,031 bytes

struct StreamMoves {
  std::array<Fold, kMostStreamWords + 1> pastOne;  // past one stream of that many words
  std::array<Fold, kMostStreamWords + 1> pastTwo;
};

constexpr StreamMoves MakeStreamMoves() {
  constexpr size_t kHighestPower = 8 * (16 * kMostStreamWords - 16) + 63;
  std::array<uint32_t, kHighestPower + 1> powers{};
  uint32_t power = 0x80000000;
  for (size_t n = 0; n <= kHighestPower; ++n) {
    powers[n] = power;
    power = TimesX(power);
  }
  auto madePower = [&powers](size_t n) { return powers[n]; };
  StreamMoves moves{};
  for (size_t words = kFewestStreamWords; words <= kMostStreamWords; ++words) {
    moves.pastOne[words] = FoldBy(8 * words - 16, madePower);
    moves.pastTwo[words] = FoldBy(16 * words - 16, madePower);
  }
  return moves;
}

constexpr StreamMoves kStreamMoves = MakeStreamMoves();

bool FitsThreeStreams(size_t length) { return length / 24 >= kFewestStreamWords && length / 24 <= kMostStreamWords; }

// The state a 16-byte piece holding `state` leaves once moved on by `fold`.
__attribute__((target("sse4.2,pclmul"))) uint32_t MovedOn(uint32_t state, Fold fold) {
  return ReadPiece(Move(_mm_cvtsi32_si128(static_cast<int>(state)), fold));
}

// Takes the three streams' whole words of an input FitsThreeStreams and
// leaves `data` and `length` at what is left; returns the state after them.
__attribute__((target("sse4.2,pclmul"))) uint32_t ThreeStreams(uint32_t state, const uint8_t*& data, size_t& length) {
  const size_t words = length / 24;
  const uint8_t* second = data + 8 * words;
  const uint8_t* third = data + 16 * words;
  uint64_t first = state;
  uint64_t middle = 0;
  uint64_t last = 0;
  for (size_t i = 0; i < 8 * words; i += 8) {
    uint64_t word[3];
    std::memcpy(&word[0], data + i, 8);
    std::memcpy(&word[1], second + i, 8);
    std::memcpy(&word[2], third + i, 8);
    first = __builtin_ia32_crc32di(first, word[0]);
    middle = __builtin_ia32_crc32di(middle, word[1]);
    last = __builtin_ia32_crc32di(last, word[2]);
  }
  data += 24 * words;
  length -= 24 * words;
  return MovedOn(static_cast<uint32_t>(first), kStreamMoves.pastTwo[words]) ^
         MovedOn(static_cast<uint32_t>(middle), kStreamMoves.pastOne[words]) ^ static_cast<uint32_t>(last);
}

__attribute__((target("sse4.2"))) uint32_t Crc32cHardware(uint32_t crc, const uint8_t* data, size_t length, bool fold) {
  uint64_t value = static_cast<uint32_t>(~crc);
  if (fold && FitsThreeStreams(length)) {
    value = ThreeStreams(static_cast<uint32_t>(value), data, length);
  } else if (fold && length >= kFoldMinimum) {
    value = FoldPieces(static_cast<uint32_t>(value), data, length);
  }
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

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul");
  return has;
}
#endif

}  // namespace

uint32_t Crc32cPortable(uint32_t crc, const uint8_t* data, size_t length) {
  const auto& t = kTables.entries;
  uint32_t value = ~crc;
  while (length >= 8) {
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

std::vector<Crc32cPath> Crc32cPaths() {
  std::vector<Crc32cPath> paths{{"the table", Crc32cPortable}};
#if defined(__x86_64__)
  if (HasHardwareCrc()) {
    paths.push_back({"the CRC instruction", [](uint32_t crc, const uint8_t* data, size_t length) {
                       return Crc32cHardware(crc, data, length, false);
                     }});
  }
  if (HasHardwareCrc() && HasCarrylessMultiply()) {
    paths.push_back({"three streams and carry-less folding", [](uint32_t crc, const uint8_t* data, size_t length) {
                       return Crc32cHardware(crc, data, length, true);
                     }});
  }
#endif
  return paths;
}

uint32_t Crc32c(uint32_t crc, const uint8_t* data, size_t length) {
#if defined(__x86_64__)
  if (HasHardwareCrc()) return Crc32cHardware(crc, data, length, HasCarrylessMultiply());
#endif
  return Crc32cPortable(crc, data, length);
}

}  // namespace recordmanager
