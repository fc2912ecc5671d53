/*
 * Checks both text forms against exact expected strings, using descriptions built by hand, so no
 * record file is needed. The second test also splits the argument line and passes each segment
 * through ParseSegment, which ties the printed form to what create accepts.
 */
#include "tools/stat_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/command_line.h"

namespace rmutil {
namespace {

TEST(StatFormatTest, SegmentsCountWithinTheirKey) {
  recordmanager::FileDescription description;
  description.recordLength = 275;
  description.pageSize = 4096;
  description.keyCount = 3;
  description.recordCount = 65535;
  description.closedCleanly = true;
  // Five segments make three keys: 0x0014 and 0x0010 carry key 0 on to its third segment, while
  // 0x0009 and 0x0003 lack the 0x0010 bit, so each of those segments is a whole key.
  description.segments = {
      {1, 2, 0x0014, 0x00},  {3, 6, 0x0010, 0x00},      {9, 4, 0x0000, 0x00},
      {13, 1, 0x0009, 0x20}, {14, 65535, 0x0003, 0xFF},
  };
  EXPECT_EQ(FormatDescription(description),
            "record length: 275\n"
            "page size: 4096\n"
            "keys: 3\n"
            "records: 65535\n"
            "closed cleanly: yes\n"
            "key 0 segment 0: position 1 length 2 flags 0x0014 null 0x00\n"
            "key 0 segment 1: position 3 length 6 flags 0x0010 null 0x00\n"
            "key 0 segment 2: position 9 length 4 flags 0x0000 null 0x00\n"
            "key 1 segment 0: position 13 length 1 flags 0x0009 null 0x20\n"
            "key 2 segment 0: position 14 length 65535 flags 0x0003 null 0xFF\n");
}

// The arguments are read back by create's own parser, so every field of
// every segment must come out as ParseSegment reads it.
TEST(StatFormatTest, CreateArgumentsGiveEverySegmentWithItsFlagsAndNullValue) {
  recordmanager::FileDescription description;
  description.recordLength = 65535;
  description.pageSize = 512;
  description.keyCount = 2;
  description.recordCount = 7;  // not part of the layout
  // The last segment has the widest flags and null value the format pads for. Its flags say the
  // key goes on though nothing follows, which does not matter here because the arguments are
  // printed without grouping them by key.
  description.segments = {{1, 2, 0x0014, 0x00}, {3, 6, 0x0000, 0x00}, {65535, 255, 0xFFFF, 0xFF}};
  std::string text = FormatCreateArguments(description);
  EXPECT_EQ(text, "65535 512 1:2:0x0014:0x00 3:6:0x0000:0x00 65535:255:0xFFFF:0xFF\n");

  std::vector<std::string> arguments;
  // The text ends in a newline, so a separator is found for the last argument too and `end` is
  // never npos.
  for (size_t at = 0; at < text.size() - 1;) {
    size_t end = text.find_first_of(" \n", at);
    arguments.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // Record length, page size and three segments. It must hold before the loop below, which indexes
  // up to arguments[4].
  ASSERT_EQ(arguments.size(), 5u);
  for (size_t i = 0; i < description.segments.size(); ++i) {
    SCOPED_TRACE(arguments[i + 2]);
    recordmanager::KeySegment parsed;
    std::string error;
    ASSERT_TRUE(ParseSegment(arguments[i + 2], parsed, error)) << error;
    EXPECT_EQ(parsed.position, description.segments[i].position);
    EXPECT_EQ(parsed.length, description.segments[i].length);
    EXPECT_EQ(parsed.flags, description.segments[i].flags);
    EXPECT_EQ(parsed.nullValue, description.segments[i].nullValue);
  }
}

}  // namespace
}  // namespace rmutil
