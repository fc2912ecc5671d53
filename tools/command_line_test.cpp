/*
 * Checks the three parsers by what they return, store and say. Numbers and key segments go through
 * tables in which each row holds a text and its expected outcome; command lines are given as whole
 * argument lists. Variables are filled with other values beforehand, or reused from call to call,
 * so that a parser that leaves something unset or keeps something old is caught.
 */
#include "tools/command_line.h"

#include <gtest/gtest.h>

namespace rmutil {
namespace {

// `value` counts only in a good row; the 0 in a bad one is never compared.
struct NumberCase {
  const char* text;
  uint32_t maximum;
  bool good;
  uint32_t value;
};

TEST(ParseNumberTest, DecimalAndHexWithinTheirRange) {
  // The limits are tried from both sides, 65535 against 65536 and 0xFFFF against 0x10000. The long
  // row of nines does not fit in 64 bits, so it fails in the conversion itself and not in the
  // comparison with the maximum.
  const NumberCase cases[] = {
      {"0", 0xFFFF, true, 0},         {"275", 0xFFFF, true, 275},      {"010", 0xFFFF, true, 10},  // decimal, not octal
      {"65535", 0xFFFF, true, 65535}, {"65536", 0xFFFF, false, 0},     {"0x10", 0xFFFF, true, 16},
      {"0X1f", 0xFFFF, true, 31},     {"0xFFFF", 0xFFFF, true, 65535}, {"0x10000", 0xFFFF, false, 0},
      {"0xFF", 0xFF, true, 255},      {"256", 0xFF, false, 0},         {"99999999999999999999999", 0xFFFF, false, 0},
      {"", 0xFFFF, false, 0},         {"0x", 0xFFFF, false, 0},        {"-1", 0xFFFF, false, 0},
      {"+1", 0xFFFF, false, 0},       {"0x-1", 0xFFFF, false, 0},      {" 1", 0xFFFF, false, 0},
      {"1 ", 0xFFFF, false, 0},       {"12a", 0xFFFF, false, 0},       {"0x1g", 0xFFFF, false, 0},
      {"1.5", 0xFFFF, false, 0},
  };
  for (const NumberCase& c : cases) {
    // No row expects 12345, so a parse that returns true without storing its number fails.
    uint32_t value = 12345;
    EXPECT_EQ(ParseNumber(c.text, c.maximum, value), c.good) << '"' << c.text << '"';
    if (c.good) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// The segment holds position, length, flags and null value, in that order; it is compared in good
// rows only, and `errorPart` in bad rows only.
struct SegmentCase {
  const char* text;
  bool good;
  recordmanager::KeySegment segment;
  const char* errorPart;  // a piece of the message for a bad one
};

TEST(ParseSegmentTest, FieldsAndTheirFaults) {
  // A wrong number of fields must show the whole form in the message, a bad field its own name.
  // "3:6:0:" has four fields, the last one empty, so it is a bad null value and not one left out.
  const SegmentCase cases[] = {
      {"3:6:0", true, {3, 6, 0, 0}, ""},
      {"1:2:0x0011", true, {1, 2, 0x11, 0}, ""},
      {"9:4:0x000C:0x20", true, {9, 4, 0x0C, 0x20}, ""},
      {"9:4:8:255", true, {9, 4, 8, 255}, ""},
      {"0x10:0x2:0x4", true, {16, 2, 4, 0}, ""},
      {"3:6", false, {}, "POS:LEN:FLAGS"},
      {"3", false, {}, "POS:LEN:FLAGS"},
      {"", false, {}, "POS:LEN:FLAGS"},
      {"1:2:3:4:5", false, {}, "POS:LEN:FLAGS"},
      {"x:6:0", false, {}, "key position"},
      {":6:0", false, {}, "key position"},
      {"3::0", false, {}, "key length"},
      {"3:6:", false, {}, "key flags"},
      {"3:6:0x10000", false, {}, "key flags"},
      {"3:6:0:256", false, {}, "null value"},
      {"3:6:0:", false, {}, "null value"},
      {"70000:6:0", false, {}, "key position"},
  };
  for (const SegmentCase& c : cases) {
    // Starts at 7 throughout, so that the null value 0 expected of "3:6:0" must have been written
    // by the parser.
    recordmanager::KeySegment segment{7, 7, 7, 7};
    std::string error;
    // Stops at the first row with the wrong outcome, since the checks below depend on it.
    ASSERT_EQ(ParseSegment(c.text, segment, error), c.good) << '"' << c.text << '"';
    if (c.good) {
      EXPECT_EQ(segment.position, c.segment.position) << c.text;
      EXPECT_EQ(segment.length, c.segment.length) << c.text;
      EXPECT_EQ(segment.flags, c.segment.flags) << c.text;
      EXPECT_EQ(segment.nullValue, c.segment.nullValue) << c.text;
    } else {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.text << ": " << error;
    }
  }
}

TEST(ParseCommandLineTest, OptionsMayStandAnywhereAfterTheCommand) {
  CommandLine line;
  std::string error;
  // The 2 belongs to --key and must not turn up among the operands.
  ASSERT_TRUE(ParseCommandLine({"save", "--key", "2", "FILE.BTR", "-"}, line, error)) << error;
  EXPECT_EQ(line.command, "save");
  EXPECT_TRUE(line.keyGiven);
  EXPECT_EQ(line.keyNumber, 2);
  EXPECT_EQ(line.operands, (std::vector<std::string>{"FILE.BTR", "-"}));

  // The option stands between operands: F, 18, 1024 and 3:6:0 are the four left.
  ASSERT_TRUE(ParseCommandLine({"create", "F", "18", "--replace", "1024", "3:6:0"}, line, error));
  EXPECT_TRUE(line.replace);
  EXPECT_FALSE(line.physical);
  EXPECT_EQ(line.operands.size(), 4u);

  ASSERT_TRUE(ParseCommandLine({"dump", "F", "--physical"}, line, error));
  EXPECT_TRUE(line.physical);
  // The same `line` had a key from the first call, so this shows that each call starts afresh.
  EXPECT_FALSE(line.keyGiven);
  EXPECT_FALSE(line.spec);
  EXPECT_FALSE(line.likeGiven);

  ASSERT_TRUE(ParseCommandLine({"create", "--like", "OLD.BTR", "NEW.BTR"}, line, error));
  EXPECT_TRUE(line.likeGiven);
  EXPECT_EQ(line.likeFile, "OLD.BTR");
  EXPECT_EQ(line.operands, (std::vector<std::string>{"NEW.BTR"}));

  ASSERT_TRUE(ParseCommandLine({"stat", "F", "--spec"}, line, error));
  EXPECT_TRUE(line.spec);
  EXPECT_EQ(line.operands, (std::vector<std::string>{"F"}));

  // The key value is taken as it stands, whatever it looks like.
  ASSERT_TRUE(ParseCommandLine({"dump", "--from", "-x", "F"}, line, error)) << error;
  EXPECT_TRUE(line.fromGiven);
  EXPECT_EQ(line.fromKey, "-x");
  EXPECT_EQ(line.operands, (std::vector<std::string>{"F"}));
}

TEST(ParseCommandLineTest, HelpAnywhere) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({"--help"}, line, error));
  EXPECT_TRUE(line.help);
  ASSERT_TRUE(ParseCommandLine({"load", "F", "--help"}, line, error));
  EXPECT_TRUE(line.help);
  // No arguments at all is no error: the command is empty, and the help asked for in the call
  // before is forgotten.
  ASSERT_TRUE(ParseCommandLine({}, line, error));
  EXPECT_FALSE(line.help);
  EXPECT_TRUE(line.command.empty());
}

TEST(ParseCommandLineTest, RefusesWhatNoCommandTakes) {
  // The first row is refused where a command is expected, the others after one. --key fails in
  // three ways: with nothing after it, with a word, and with a signed number.
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"},
      {"save", "F", "--bogus"},
      {"save", "F", "--key"},
      {"save", "F", "--key", "x"},
      {"save", "F", "--key", "-1"},
      {"dump", "F", "-p"},
      {"create", "NEW", "--like"},
      {"dump", "F", "--from"},
  };
  for (const auto& arguments : bad) {
    CommandLine line;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(arguments, line, error)) << arguments.back();
    EXPECT_FALSE(error.empty());
  }
}

// An argument needs more than its dash to be taken for an option.
TEST(ParseCommandLineTest, DashAloneIsAnOperand) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({"load", "F", "-"}, line, error));
  EXPECT_EQ(line.operands, (std::vector<std::string>{"F", "-"}));
}

}  // namespace
}  // namespace rmutil
