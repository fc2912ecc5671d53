/*
 * Checks how typed text becomes key bytes and how a file's segments are divided among its keys. A
 * table drives ParseKeyValue through numbers, hex and text, comparing the whole value for good
 * input and a piece of the message for bad. The segment lookup is tried on a small description,
 * including key numbers that match nothing.
 */
#include "tools/key_value_text.h"

#include <gtest/gtest.h>

namespace rmutil {
namespace {

using recordmanager::KeySegment;
using recordmanager::kKeyBinary;
using recordmanager::kKeyDuplicates;
using recordmanager::kKeySegmented;

struct ValueCase {
  const char* text;
  std::vector<KeySegment> segments;
  bool good;
  std::vector<uint8_t> value;
  const char* errorPart;  // a piece of the message for a bad one
};

TEST(ParseKeyValueTest, NumbersForABinaryKeyHexOrTextForAnyOther) {
  const KeySegment name{1, 6, 0, 0};
  const KeySegment word{7, 2, kKeyBinary | kKeyDuplicates, 0};
  // Longer than the four bytes a parsed number fills, so its case shows that the two high bytes
  // stay zero.
  const KeySegment wide{7, 6, kKeyBinary, 0};
  // One key of two segments. Its second is binary, yet the key takes text or hex bytes, since a
  // number is accepted just for a key of a single segment.
  const std::vector<KeySegment> mixed = {{1, 2, kKeySegmented, 0}, {3, 2, kKeyBinary, 0}};
  const ValueCase cases[] = {
      {"BOB", {name}, true, {'B', 'O', 'B', ' ', ' ', ' '}, ""},
      {"ALICE2", {name}, true, {'A', 'L', 'I', 'C', 'E', '2'}, ""},
      {"", {name}, true, {' ', ' ', ' ', ' ', ' ', ' '}, ""},
      {"ALICE22", {name}, false, {}, "longer than the key (6 bytes)"},
      {"0x41420a", {name}, true, {'A', 'B', '\n', 0, 0, 0}, ""},
      {"0x414", {name}, false, {}, "two hex digits"},
      {"0x41424344454647", {name}, false, {}, "at most 6 bytes"},
      {"0xZZ", {name}, false, {}, "0xZZ"},
      {"500", {word}, true, {0xF4, 0x01}, ""},
      {"0x1F4", {word}, true, {0xF4, 0x01}, ""},
      {"65535", {word}, true, {0xFF, 0xFF}, ""},
      {"65536", {word}, false, {}, "a number from 0 to 65535"},
      {"BOB", {word}, false, {}, "binary key of 2 bytes"},
      {"0x01020304", {wide}, true, {4, 3, 2, 1, 0, 0}, ""},
      {"AB", mixed, true, {'A', 'B', ' ', ' '}, ""},
      {"0x4142F401", mixed, true, {'A', 'B', 0xF4, 0x01}, ""},
  };
  for (const ValueCase& c : cases) {
    // Starts with a stray byte, so a parser that appended to the vector instead of replacing its
    // contents would fail the comparison.
    std::vector<uint8_t> value = {9};
    std::string error;
    EXPECT_EQ(ParseKeyValue(c.text, c.segments, value, error), c.good) << c.text;
    if (c.good) {
      EXPECT_EQ(value, c.value) << c.text;
    } else {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.text << ": " << error;
    }
  }
}

TEST(SegmentsOfKeyTest, TheSegmentsOfEachKeyInTheirOrder) {
  recordmanager::FileDescription description;
  // Three segments but two keys: the first segment carries the segmented flag and so joins the
  // second in key 0, and the third is key 1 by itself.
  description.segments = {{1, 2, kKeySegmented, 0}, {3, 2, kKeyBinary, 0}, {5, 1, 0, 0}};
  EXPECT_EQ(SegmentsOfKey(description, 0).size(), 2u);
  EXPECT_EQ(SegmentsOfKey(description, 0)[1].position, 3);
  ASSERT_EQ(SegmentsOfKey(description, 1).size(), 1u);
  EXPECT_EQ(SegmentsOfKey(description, 1)[0].position, 5);
  EXPECT_TRUE(SegmentsOfKey(description, 2).empty());
  EXPECT_TRUE(SegmentsOfKey(description, -1).empty());
}

}  // namespace
}  // namespace rmutil
