// One record of a mail index file (MAILINDX.BTR, MAILINDX.NEW): a message,
// or the header record (MsgNumber 0) that holds the next message number.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mail {

constexpr char kMailIndexFileName[] = "MAILINDX.BTR";
constexpr char kNewMailIndexFileName[] = "MAILINDX.NEW";  // mailfix's and mailpurge's output
constexpr uint16_t kMailIndexRecordLength = 275;

#pragma pack(push, 1)
struct MailIndexRecord {
  uint8_t MsgNumber[2];  // key 0; 0 is the header record
  uint8_t MsgId[12];     // key 1, left out while all blanks
  uint8_t CodeA[1];
  uint8_t CodeB[1];
  uint8_t WordA[2];
  uint8_t NameA[6];
  uint8_t NameB[6];
  uint8_t NameC[6];
  uint8_t NameD[6];
  uint8_t WordB[2];
  uint8_t TextA[32];
  uint8_t TextB[32];
  uint8_t NameE[6];
  uint8_t WordC[2];
  uint8_t NameF[6];
  uint8_t LongA[4];
  uint8_t LongB[4];
  uint8_t LongC[4];
  uint8_t LongD[4];
  uint8_t WordD[2];     // header record: the next message number
  uint8_t Title[81];    // length byte, up to 80 characters
  uint8_t StringA[41];  // length byte, up to 40 characters
  uint8_t SetA[13];     // bit set of 0..103
};
#pragma pack(pop)

static_assert(sizeof(MailIndexRecord) == kMailIndexRecordLength);
static_assert(alignof(MailIndexRecord) == 1);
static_assert(offsetof(MailIndexRecord, MsgNumber) == 0);
static_assert(offsetof(MailIndexRecord, MsgId) == 2);
static_assert(offsetof(MailIndexRecord, CodeA) == 14);
static_assert(offsetof(MailIndexRecord, CodeB) == 15);
static_assert(offsetof(MailIndexRecord, WordA) == 16);
static_assert(offsetof(MailIndexRecord, NameA) == 18);
static_assert(offsetof(MailIndexRecord, NameB) == 24);
static_assert(offsetof(MailIndexRecord, NameC) == 30);
static_assert(offsetof(MailIndexRecord, NameD) == 36);
static_assert(offsetof(MailIndexRecord, WordB) == 42);
static_assert(offsetof(MailIndexRecord, TextA) == 44);
static_assert(offsetof(MailIndexRecord, TextB) == 76);
static_assert(offsetof(MailIndexRecord, NameE) == 108);
static_assert(offsetof(MailIndexRecord, WordC) == 114);
static_assert(offsetof(MailIndexRecord, NameF) == 116);
static_assert(offsetof(MailIndexRecord, LongA) == 122);
static_assert(offsetof(MailIndexRecord, LongB) == 126);
static_assert(offsetof(MailIndexRecord, LongC) == 130);
static_assert(offsetof(MailIndexRecord, LongD) == 134);
static_assert(offsetof(MailIndexRecord, WordD) == 138);
static_assert(offsetof(MailIndexRecord, Title) == 140);
static_assert(offsetof(MailIndexRecord, StringA) == 221);
static_assert(offsetof(MailIndexRecord, SetA) == 262);

}  // namespace mail
