/*
 * Checks the conversion on raw bytes. Each test fills the old record with a pattern and the new
 * one with a marker byte, converts, and compares memory, so misplaced, missing and excess writes
 * show. Two tests cover the layout, and a parameterized one covers the length bytes.
 */
#include "mail/old_mail_conversion.h"

#include <gtest/gtest.h>

#include <cstring>

namespace mail {

namespace {

constexpr uint8_t kUntouched = 0xAB;

// Every old byte different from its neighbours, so a field copied from the
// wrong place shows.
OldMailRecord PatternedOldRecord(uint8_t titleLength, uint8_t stringLength) {
  OldMailRecord record;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&record);
  // 7 is odd, so the values repeat only after 256 bytes and all 211 differ: byte 0 is 3, byte 44
  // is 311 - 256 = 55.
  for (size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  // Set after the fill, which leaves 23 here and 78 in StringA[0].
  record.Title[0] = titleLength;
  record.StringA[0] = stringLength;
  return record;
}

MailIndexRecord UntouchedNewRecord() {
  MailIndexRecord record;
  std::memset(&record, kUntouched, sizeof record);
  return record;
}

const uint8_t* Bytes(const OldMailRecord& record) { return reinterpret_cast<const uint8_t*>(&record); }
const uint8_t* Bytes(const MailIndexRecord& record) { return reinterpret_cast<const uint8_t*>(&record); }

TEST(ConvertOldMailRecordTest, KeepsTheFirst44BytesAndBlanksTheNewTexts) {
  OldMailRecord oldRecord = PatternedOldRecord(10, 10);
  MailIndexRecord newRecord = UntouchedNewRecord();
  ConvertOldMailRecord(oldRecord, newRecord);
  // 44 is where NameE starts in the old layout; up to there both layouts agree.
  EXPECT_EQ(std::memcmp(Bytes(newRecord), Bytes(oldRecord), 44), 0);
  for (size_t i = 44; i < 108; ++i) EXPECT_EQ(Bytes(newRecord)[i], ' ') << "byte " << i;
}

TEST(ConvertOldMailRecordTest, MovesTheFieldsAfterWordBBy64) {
  OldMailRecord oldRecord = PatternedOldRecord(80, 40);
  MailIndexRecord newRecord = UntouchedNewRecord();
  ConvertOldMailRecord(oldRecord, newRecord);
  // With both texts at full length every old byte from NameE on lands 64
  // bytes further on.
  for (size_t i = 44; i < sizeof oldRecord; ++i)
    EXPECT_EQ(Bytes(newRecord)[i + 64], Bytes(oldRecord)[i]) << "old byte " << i;
}

struct TextCase {
  uint8_t titleLength;
  uint8_t stringLength;
  uint8_t titleKept;
  uint8_t stringKept;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextCase.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << "Title length " << int(c.titleLength) << ", StringA length " << int(c.stringLength);
}

class ConvertTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(ConvertTextTest, CutsTheTextsAndLeavesTheRestOfTheField) {
  const TextCase& c = GetParam();
  OldMailRecord oldRecord = PatternedOldRecord(c.titleLength, c.stringLength);
  MailIndexRecord newRecord = UntouchedNewRecord();
  ConvertOldMailRecord(oldRecord, newRecord);

  ASSERT_EQ(newRecord.Title[0], c.titleKept);
  EXPECT_EQ(std::memcmp(newRecord.Title + 1, oldRecord.Title + 1, c.titleKept), 0);
  // With 13 characters kept, bytes 14 to 80 must still be 0xAB. The pattern gives that value only
  // at old byte 24, inside NameB, so a copied tail cannot pass for an untouched one.
  for (size_t i = 1 + c.titleKept; i < sizeof newRecord.Title; ++i)
    EXPECT_EQ(newRecord.Title[i], kUntouched) << "Title byte " << i;

  ASSERT_EQ(newRecord.StringA[0], c.stringKept);
  EXPECT_EQ(std::memcmp(newRecord.StringA + 1, oldRecord.StringA + 1, c.stringKept), 0);
  for (size_t i = 1 + c.stringKept; i < sizeof newRecord.StringA; ++i)
    EXPECT_EQ(newRecord.StringA[i], kUntouched) << "StringA byte " << i;

  // SetA follows StringA and WordD precedes Title, so a text written outside its field would
  // damage one of them.
  EXPECT_EQ(std::memcmp(newRecord.SetA, oldRecord.SetA, sizeof newRecord.SetA), 0);
  EXPECT_EQ(std::memcmp(newRecord.WordD, oldRecord.WordD, sizeof newRecord.WordD), 0);
}

// Empty, partly filled, one below the limit, exactly full, one above, and the largest length a
// byte can claim.
INSTANTIATE_TEST_SUITE_P(Lengths, ConvertTextTest,
                         testing::Values(TextCase{0, 0, 0, 0}, TextCase{13, 7, 13, 7}, TextCase{79, 39, 79, 39},
                                         TextCase{80, 40, 80, 40}, TextCase{81, 41, 80, 40},
                                         TextCase{255, 255, 80, 40}));

}  // namespace

}  // namespace mail
