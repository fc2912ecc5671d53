// One record of the older mail file MAILFILE.BTR. Every field has a field
// of the same name in MailIndexRecord; the current layout inserted TextA and
// TextB after WordB, so everything from NameE on moved 64 bytes further.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mail {

constexpr char kOldMailFileName[] = "MAILFILE.BTR";
constexpr uint16_t kOldMailRecordLength = 211;

#pragma pack(push, 1)
struct OldMailRecord {
  uint8_t MsgNumber[2];  // key 0
  uint8_t MsgId[12];
  uint8_t CodeA[1];
  uint8_t CodeB[1];
  uint8_t WordA[2];
  uint8_t NameA[6];
  uint8_t NameB[6];
  uint8_t NameC[6];
  uint8_t NameD[6];
  uint8_t WordB[2];
  uint8_t NameE[6];
  uint8_t WordC[2];
  uint8_t NameF[6];
  uint8_t LongA[4];
  uint8_t LongB[4];
  uint8_t LongC[4];
  uint8_t LongD[4];
  uint8_t WordD[2];
  uint8_t Title[81];    // length byte, up to 80 characters
  uint8_t StringA[41];  // length byte, up to 40 characters
  uint8_t SetA[13];
};
#pragma pack(pop)

static_assert(sizeof(OldMailRecord) == kOldMailRecordLength);
static_assert(alignof(OldMailRecord) == 1);
static_assert(offsetof(OldMailRecord, MsgNumber) == 0);
static_assert(offsetof(OldMailRecord, MsgId) == 2);
static_assert(offsetof(OldMailRecord, CodeA) == 14);
static_assert(offsetof(OldMailRecord, CodeB) == 15);
static_assert(offsetof(OldMailRecord, WordA) == 16);
static_assert(offsetof(OldMailRecord, NameA) == 18);
static_assert(offsetof(OldMailRecord, NameB) == 24);
static_assert(offsetof(OldMailRecord, NameC) == 30);
static_assert(offsetof(OldMailRecord, NameD) == 36);
static_assert(offsetof(OldMailRecord, WordB) == 42);
static_assert(offsetof(OldMailRecord, NameE) == 44);
static_assert(offsetof(OldMailRecord, WordC) == 50);
static_assert(offsetof(OldMailRecord, NameF) == 52);
static_assert(offsetof(OldMailRecord, LongA) == 58);
static_assert(offsetof(OldMailRecord, LongB) == 62);
static_assert(offsetof(OldMailRecord, LongC) == 66);
static_assert(offsetof(OldMailRecord, LongD) == 70);
static_assert(offsetof(OldMailRecord, WordD) == 74);
static_assert(offsetof(OldMailRecord, Title) == 76);
static_assert(offsetof(OldMailRecord, StringA) == 157);
static_assert(offsetof(OldMailRecord, SetA) == 198);

}  // namespace mail
