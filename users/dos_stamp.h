// The 32-bit DOS date and time of a file time stamp. The time word is the
// low half, so it comes first in the record; the older user file kept the
// date word first, which is why the conversion swaps the two.
#pragma once

#include <cstdint>

#include "utility/record_fields.h"

namespace users {

// Time word bits: 0-4 seconds / 2, 5-10 minutes, 11-15 hours.
// Date word bits: 0-4 day, 5-8 month, 9-15 year - 1980.
inline void StoreDosStamp(uint8_t (&stamp)[4], uint16_t dateWord, uint16_t timeWord) {
  StoreLong(stamp, static_cast<uint32_t>(timeWord) | (static_cast<uint32_t>(dateWord) << 16));
}

inline uint16_t DosStampTime(const uint8_t (&stamp)[4]) { return static_cast<uint16_t>(LoadLong(stamp) & 0xFFFF); }

inline uint16_t DosStampDate(const uint8_t (&stamp)[4]) { return static_cast<uint16_t>(LoadLong(stamp) >> 16); }

}  // namespace users
