// A set of station numbers 0 to 103 in 13 bytes: number n is bit n mod 8
// (bit 0 the least significant) of byte n div 8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bulletins {

constexpr size_t kStationSetSize = 13;
constexpr uint16_t kStationSetElements = kStationSetSize * 8;

using StationSetBytes = uint8_t[kStationSetSize];

// Numbers outside the set's range are left out rather than written past it.
inline void AddToStationSet(StationSetBytes& set, uint16_t number) {
  if (number >= kStationSetElements) return;
  set[number / 8] = static_cast<uint8_t>(set[number / 8] | (1u << (number % 8)));
}

inline bool StationSetHolds(const StationSetBytes& set, uint16_t number) {
  if (number >= kStationSetElements) return false;
  return (set[number / 8] >> (number % 8)) & 1u;
}

inline void ClearStationSet(StationSetBytes& set) { std::memset(set, 0, kStationSetSize); }

}  // namespace bulletins
