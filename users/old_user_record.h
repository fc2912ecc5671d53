// The user record of the older layout, as BBSUSER.BTR holds it. Only read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace users {

constexpr char kOldUserFileName[] = "BBSUSER.BTR";

#pragma pack(push, 1)
struct OldUserRecord {
  uint8_t OldUserId[6];     // key 0, blank-filled
  uint8_t OldValueText[3];  // length byte, then up to 2 characters: a number
  uint8_t OldDate1[2];      // each date word precedes its time word
  uint8_t OldTime1[2];
  uint8_t OldWord1[2];
  uint8_t OldDate2[2];
  uint8_t OldTime2[2];
  uint8_t OldDate3[2];
  uint8_t OldTime3[2];
  uint8_t OldWord2[2];
  uint8_t OldWord3[2];
  uint8_t OldText[13];  // length byte, then up to 12 characters
  uint8_t OldByte;
};
#pragma pack(pop)

static_assert(sizeof(OldUserRecord) == 41);
static_assert(offsetof(OldUserRecord, OldUserId) == 0);
static_assert(offsetof(OldUserRecord, OldValueText) == 6);
static_assert(offsetof(OldUserRecord, OldDate1) == 9);
static_assert(offsetof(OldUserRecord, OldTime1) == 11);
static_assert(offsetof(OldUserRecord, OldWord1) == 13);
static_assert(offsetof(OldUserRecord, OldDate2) == 15);
static_assert(offsetof(OldUserRecord, OldTime2) == 17);
static_assert(offsetof(OldUserRecord, OldDate3) == 19);
static_assert(offsetof(OldUserRecord, OldTime3) == 21);
static_assert(offsetof(OldUserRecord, OldWord2) == 23);
static_assert(offsetof(OldUserRecord, OldWord3) == 25);
static_assert(offsetof(OldUserRecord, OldText) == 27);
static_assert(offsetof(OldUserRecord, OldByte) == 40);

}  // namespace users
