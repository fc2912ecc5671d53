/*
 * Checks the record conversion and the stamp layout against bytes written out by hand.
 * SampleOldRecord supplies an old record, BuildUserRecord converts it, and Bytes turns the result
 * into a vector so that all 110 bytes are compared at once. The overlong-text test changes just
 * the text of the same sample.
 */
#include "users/user_record_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "users/dos_stamp.h"

namespace users {

using namespace utility;

namespace {

// The record is packed, so the copy holds fields alone and no padding with undefined values.
std::vector<uint8_t> Bytes(const UserRecord& record) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(p, p + sizeof record);
}

// The fields hold distinct values, so that a mixed-up or byte-swapped one shows. The X characters
// lie beyond the text's length of 5 and must not reach the new record.
OldUserRecord SampleOldRecord() {
  const uint8_t bytes[41] = {'A',  'B',  ' ',  ' ',  ' ', ' ',                                     // OldUserId
                             2,    '-',  '1',                                                      // OldValueText
                             0x34, 0x12, 0x78, 0x56,                                               // OldDate1, OldTime1
                             0x11, 0x22,                                                           // OldWord1
                             0xA1, 0xA2, 0xB1, 0xB2,                                               // OldDate2, OldTime2
                             0xC1, 0xC2, 0xD1, 0xD2,                                               // OldDate3, OldTime3
                             0x33, 0x44, 0x55, 0x66,                                               // OldWord2, OldWord3
                             5,    'h',  'e',  'l',  'l', 'o', 'X', 'X', 'X', 'X', 'X', 'X', 'X',  // OldText
                             0xEE};                                                                // OldByte
  OldUserRecord old;
  std::memcpy(&old, bytes, sizeof old);
  return old;
}

TEST(BuildUserRecordTest, PlacesEveryFieldAndZeroesTheRest) {
  UserRecord user;
  std::memset(&user, 0xFF, sizeof user);  // nothing of what was there may survive
  BuildUserRecord(SampleOldRecord(), user);

  std::vector<uint8_t> expected(110, 0);
  // The 255 is the text "-1" cut to a byte. These 40 bytes end with UserByte2; the other 70 stay
  // zero for UserExtra.
  const uint8_t head[40] = {'A',  'B',  ' ',  ' ',  ' ',  ' ',  255,  0x78, 0x56, 0x34, 0x12,  // time first, then date
                            0xB1, 0xB2, 0xA1, 0xA2, 0xD1, 0xD2, 0xC1, 0xC2, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 5,
                            'h',  'e',  'l',  'l',  'o',  0,    0,    0,    0,    0,    0,    0,    0xEE, 0};
  std::memcpy(expected.data(), head, sizeof head);
  EXPECT_EQ(Bytes(user), expected);
}

TEST(BuildUserRecordTest, CutsAnOverlongTextToTwelve) {
  OldUserRecord old = SampleOldRecord();
  // The length byte claims 200 characters where the field holds 12; twelve must be copied and 12
  // stored as the new length.
  old.OldText[0] = 200;
  std::memcpy(old.OldText + 1, "ABCDEFGHIJKL", 12);
  UserRecord user;
  BuildUserRecord(old, user);
  EXPECT_EQ(user.UserText[0], 12);
  EXPECT_EQ(0, std::memcmp(user.UserText + 1, "ABCDEFGHIJKL", 12));
  EXPECT_EQ(user.UserByte1, 0xEE);  // the cut does not spill into the next field
}

TEST(DosStampTest, HoldsTheTimeWordLow) {
  uint8_t stamp[4];
  StoreDosStamp(stamp, 0x1234, 0x5678);
  EXPECT_EQ(stamp[0], 0x78);
  EXPECT_EQ(stamp[1], 0x56);
  EXPECT_EQ(stamp[2], 0x34);
  EXPECT_EQ(stamp[3], 0x12);
  // Reading the words back shows that storing and loading agree on the order.
  EXPECT_EQ(DosStampDate(stamp), 0x1234);
  EXPECT_EQ(DosStampTime(stamp), 0x5678);
}

}  // namespace

}  // namespace users
