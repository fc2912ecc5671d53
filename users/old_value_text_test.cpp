#include "users/old_value_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace users {

namespace {

struct ValueCase {
  uint8_t lengthByte;
  const char* characters;  // the two bytes after the length byte
  uint8_t expected;
};

// Test names show the length byte and the characters, so a failing case says
// which one it is.
void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << "length " << int(c.lengthByte) << " text \"" << c.characters << "\"";
}

class OldValueTextTest : public testing::TestWithParam<ValueCase> {};

TEST_P(OldValueTextTest, GivesTheRuleValue) {
  const ValueCase& c = GetParam();
  uint8_t text[3] = {c.lengthByte, 0, 0};
  std::memcpy(text + 1, c.characters, std::strlen(c.characters) < 2 ? std::strlen(c.characters) : 2);
  EXPECT_EQ(ValueOfOldValueText(text), c.expected)
      << "length " << int(c.lengthByte) << " text \"" << c.characters << "\"";
}

INSTANTIATE_TEST_SUITE_P(EveryBranch, OldValueTextTest,
                         testing::Values(
                             // decimal digits
                             ValueCase{2, "12", 12}, ValueCase{2, "99", 99}, ValueCase{2, "00", 0},
                             ValueCase{1, "7", 7}, ValueCase{1, "7x", 7},  // only the length byte's characters count
                             // a leading blank, and blanks alone
                             ValueCase{2, " 5", 5}, ValueCase{2, "  ", 0}, ValueCase{1, " ", 0},
                             // signs
                             ValueCase{2, "+3", 3}, ValueCase{2, "-1", 255}, ValueCase{2, "-9", 247},
                             ValueCase{2, "-0", 0}, ValueCase{1, "+", 0}, ValueCase{1, "-", 0}, ValueCase{2, " -", 0},
                             ValueCase{2, " +", 0},
                             // "$" and hexadecimal digits in both cases
                             ValueCase{2, "$A", 10}, ValueCase{2, "$a", 10}, ValueCase{2, "$F", 15},
                             ValueCase{2, "$f", 15}, ValueCase{2, "$9", 9}, ValueCase{2, "$0", 0},
                             ValueCase{2, "$G", 0}, ValueCase{1, "$", 0}, ValueCase{2, "$ ", 0},
                             // hexadecimal letters without "$" are not digits
                             ValueCase{2, "1A", 0}, ValueCase{2, "AB", 0},
                             // a length byte above 2 takes the first two characters
                             ValueCase{3, "12", 12}, ValueCase{255, "34", 34}, ValueCase{200, "-1", 255},
                             // empty
                             ValueCase{0, "12", 0}, ValueCase{0, "", 0},
                             // a trailing blank, letters, other characters
                             ValueCase{2, "1 ", 0}, ValueCase{2, "ab", 0}, ValueCase{2, "x1", 0}, ValueCase{2, "1.", 0},
                             ValueCase{2, "--", 0}, ValueCase{2, "+-", 0}, ValueCase{2, "-$", 0}));

}  // namespace

}  // namespace users
