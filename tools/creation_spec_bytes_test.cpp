/*
 * Pins down how segments are counted into keys and which bytes a creation spec consists of. The
 * counting test runs a table of segment lists, and the encoding test compares against a list
 * written out by hand, so a wrong byte order or offset shows directly. The last test leans on that
 * one: it only checks that a description yields what the encoder gives for the same values.
 */
#include "tools/creation_spec_bytes.h"

#include <gtest/gtest.h>

namespace rmutil {
namespace {

using recordmanager::KeySegment;

TEST(CountKeysTest, SegmentedFlagJoinsSegmentsIntoOneKey) {
  struct Case {
    std::vector<KeySegment> segments;
    bool good;
    uint16_t keys;
  };
  // An empty table is good and has no keys. A trailing 0x10 is refused even when an earlier
  // segment already completed a key.
  const Case cases[] = {
      {{}, true, 0},
      {{{3, 6, 0, 0}}, true, 1},
      {{{1, 2, 0x10, 0}, {3, 6, 0, 0}}, true, 1},
      {{{1, 2, 0x10, 0}, {3, 6, 0x11, 0}, {9, 1, 1, 0}, {10, 4, 4, 0}}, true, 2},
      {{{1, 2, 0, 0}, {3, 6, 0x10, 0}}, false, 0},
      {{{1, 2, 0x10, 0}}, false, 0},
  };
  for (const Case& c : cases) {
    // Starts away from 0 so that the empty table proves the count is really written.
    uint16_t keys = 99;
    std::string error;
    ASSERT_EQ(CountKeys(c.segments, keys, error), c.good) << c.segments.size();
    if (c.good) {
      EXPECT_EQ(keys, c.keys);
    } else {
      EXPECT_NE(error.find("0x0010"), std::string::npos) << error;
    }
  }
}

TEST(EncodeCreationSpecTest, HeaderAndSegmentsByteForByte) {
  // The two bytes of most words differ, so swapping them would show: 0x0113 must appear as 13 01.
  // The first segment carries 0x10 and the second does not, which makes the one key passed below.
  const std::vector<KeySegment> segments = {{0x0102, 0x0304, 0x0011, 0x00}, {0x0A0B, 0x0006, 0x000C, 0x20}};
  std::vector<uint8_t> bytes = EncodeCreationSpec(0x0113, 0x0400, 1, segments);
  const std::vector<uint8_t> expected = {
      // record length, page size, number of indexes, reserved, flags, reserved, preallocation
      0x13,
      0x01,
      0x00,
      0x04,
      0x01,
      0x00,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      // position, length, flags, reserved, extended type, null value, reserved
      0x02,
      0x01,
      0x04,
      0x03,
      0x11,
      0x00,
      0,
      0,
      0,
      0,
      0,
      0x00,
      0,
      0,
      0,
      0,
      0x0B,
      0x0A,
      0x06,
      0x00,
      0x0C,
      0x00,
      0,
      0,
      0,
      0,
      0,
      0x20,
      0,
      0,
      0,
      0,
  };
  EXPECT_EQ(bytes, expected);
}

TEST(CreationSpecOfTest, RebuildsTheSpecFromADescription) {
  recordmanager::FileDescription description;
  description.recordLength = 18;
  description.pageSize = 1024;
  description.keyCount = 2;
  description.recordCount = 500;  // not part of the creation spec
  // The first two segments join through 0x10 and the third is a key of its own, since 0x0D lacks
  // that bit; this agrees with the keyCount of 2.
  description.segments = {{3, 6, 0x10, 0}, {1, 2, 0, 0}, {9, 2, 0x0D, 0xFF}};
  EXPECT_EQ(CreationSpecOf(description), EncodeCreationSpec(18, 1024, 2, description.segments));
}

}  // namespace
}  // namespace rmutil
