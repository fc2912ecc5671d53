// The record of the old bulletin file BBSBULL.BTR, as bullconv reads it into
// an 18-byte buffer. No utility here writes that file, so only the two
// fields bullconv carries over are named.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bulletins {

constexpr char kOldBulletinFileName[] = "BBSBULL.BTR";
constexpr uint16_t kOldBulletinBufferLength = 18;

#pragma pack(push, 1)
struct OldBulletinRecord {
  uint8_t OldStationNumber[2];  // signed; shown as "BBS#", 0 for none
  uint8_t OldStationName[6];
  uint8_t Unused[10];
};
#pragma pack(pop)

static_assert(sizeof(OldBulletinRecord) == kOldBulletinBufferLength);
static_assert(alignof(OldBulletinRecord) == 1);
static_assert(offsetof(OldBulletinRecord, OldStationNumber) == 0);
static_assert(offsetof(OldBulletinRecord, OldStationName) == 2);
static_assert(offsetof(OldBulletinRecord, Unused) == 8);

}  // namespace bulletins
