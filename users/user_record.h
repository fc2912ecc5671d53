// The user file's record: one per user of the board, keyed by the 6-character
// identifier.
#pragma once

#include <cstddef>
#include <cstdint>

namespace users {

constexpr char kUserFileName[] = "USERFILE.BTR";

#pragma pack(push, 1)
struct UserRecord {
  uint8_t UserId[6];  // key 0, blank-filled
  uint8_t UserValue;
  uint8_t UserStamp1[4];  // DOS date and time, time word first
  uint8_t UserStamp2[4];
  uint8_t UserStamp3[4];
  uint8_t UserWord1[2];
  uint8_t UserWord2[2];
  uint8_t UserWord3[2];
  uint8_t UserText[13];  // length byte, then up to 12 characters
  uint8_t UserByte1;
  uint8_t UserByte2;
  uint8_t UserExtra[70];  // the board's own; we leave it zero
};
#pragma pack(pop)

static_assert(sizeof(UserRecord) == 110);
static_assert(offsetof(UserRecord, UserId) == 0);
static_assert(offsetof(UserRecord, UserValue) == 6);
static_assert(offsetof(UserRecord, UserStamp1) == 7);
static_assert(offsetof(UserRecord, UserStamp2) == 11);
static_assert(offsetof(UserRecord, UserStamp3) == 15);
static_assert(offsetof(UserRecord, UserWord1) == 19);
static_assert(offsetof(UserRecord, UserWord2) == 21);
static_assert(offsetof(UserRecord, UserWord3) == 23);
static_assert(offsetof(UserRecord, UserText) == 25);
static_assert(offsetof(UserRecord, UserByte1) == 38);
static_assert(offsetof(UserRecord, UserByte2) == 39);
static_assert(offsetof(UserRecord, UserExtra) == 40);

}  // namespace users
