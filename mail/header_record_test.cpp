/*
 * Checks the numbering rule and the header record field by field. The buffer is first filled with
 * 0xEE, so that a field left unset shows up and a byte that must stay untouched can be told from a
 * cleared one.
 */
#include "mail/header_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "utility/record_fields.h"

namespace mail {

using namespace utility;

namespace {

// Taking the array by reference gives the field's exact width: fields have no terminating zero,
// and their padding is compared too.
template <size_t N>
std::string FieldText(const uint8_t (&field)[N]) {
  return std::string(reinterpret_cast<const char*>(field), N);
}

TEST(NextMsgNumberAfterTest, OneMoreExceptPastTheLastNumber) {
  struct Case {
    uint16_t highest;
    uint16_t next;
  };
  // 32767 and 32768 lie on either side of the signed 16-bit limit; 65535 is the one that wraps.
  const Case cases[] = {{0, 1}, {1, 2}, {32767, 32768}, {32768, 32769}, {65534, 65535}, {65535, 1}};
  for (const Case& c : cases) EXPECT_EQ(NextMsgNumberAfter(c.highest), c.next) << "highest " << c.highest;
}

TEST(BuildHeaderRecordTest, SetsEveryField) {
  MailIndexRecord record;
  std::memset(&record, 0xEE, sizeof record);
  // 40000 is beyond a signed 16-bit number, so WordD is checked as an unsigned one.
  BuildHeaderRecord(record, 40000);

  EXPECT_EQ(LoadWord(record.MsgNumber), 0);
  EXPECT_EQ(FieldText(record.MsgId), std::string(12, ' '));
  EXPECT_EQ(FieldText(record.CodeA), " ");
  EXPECT_EQ(FieldText(record.CodeB), "H");
  EXPECT_EQ(LoadWord(record.WordA), 0);
  // NameA is six wide, so the four characters are followed by two blanks.
  EXPECT_EQ(FieldText(record.NameA), " HDR  ");
  EXPECT_EQ(FieldText(record.NameB), "      ");
  EXPECT_EQ(FieldText(record.NameC), "      ");
  EXPECT_EQ(FieldText(record.NameD), "      ");
  EXPECT_EQ(LoadWord(record.WordB), 0);
  EXPECT_EQ(FieldText(record.TextA), std::string(32, ' '));
  EXPECT_EQ(FieldText(record.TextB), std::string(32, ' '));
  EXPECT_EQ(FieldText(record.NameE), "      ");
  EXPECT_EQ(LoadWord(record.WordC), 0);
  EXPECT_EQ(FieldText(record.NameF), "      ");
  EXPECT_EQ(LoadLong(record.LongA), 0u);
  EXPECT_EQ(LoadLong(record.LongB), 0u);
  EXPECT_EQ(LoadLong(record.LongC), 0u);
  EXPECT_EQ(LoadLong(record.LongD), 0u);
  EXPECT_EQ(LoadWord(record.WordD), 40000);
  EXPECT_EQ(record.Title[0], 13);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.Title + 1), 13), "Header Record");
  EXPECT_EQ(record.StringA[0], 0);
  EXPECT_EQ(FieldText(record.SetA), std::string(13, '\0'));
}

TEST(BuildHeaderRecordTest, LeavesTheBytesAfterTheTextsAsTheyWere) {
  MailIndexRecord record;
  std::memset(&record, 0xEE, sizeof record);
  BuildHeaderRecord(record, 1);
  // The length byte and 13 characters fill bytes 0 to 13, so the untouched part starts at 14.
  for (size_t i = 14; i < sizeof record.Title; ++i) EXPECT_EQ(record.Title[i], 0xEE) << "Title byte " << i;
  for (size_t i = 1; i < sizeof record.StringA; ++i) EXPECT_EQ(record.StringA[i], 0xEE) << "StringA byte " << i;
}

}  // namespace

}  // namespace mail
