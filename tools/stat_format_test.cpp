#include "tools/stat_format.h"

#include <gtest/gtest.h>

namespace rmutil {
namespace {

TEST(StatFormatTest, SegmentsCountWithinTheirKey) {
  recordmanager::FileDescription description;
  description.recordLength = 275;
  description.pageSize = 4096;
  description.keyCount = 3;
  description.recordCount = 65535;
  description.closedCleanly = true;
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

}  // namespace
}  // namespace rmutil
