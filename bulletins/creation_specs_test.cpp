#include <gtest/gtest.h>

#include <vector>

#include "bulletins/forwarding_file.h"
#include "bulletins/station_file.h"

namespace bulletins {

using namespace utility;

namespace {

TEST(CreationSpecsTest, StationFileSpecIsTheFortyEightBytesOfItsLayout) {
  const std::vector<uint8_t> expected = {
      18, 0, 0x00, 0x04, 2,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // header: 18 bytes, page 1024, 2 keys
      1,  0, 6,    0,    0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // name: modifiable string
      7,  0, 2,    0,    0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // number: modifiable binary null key, null 0
  };
  EXPECT_EQ(StationFileCreationSpec().bytes, expected);
}

TEST(CreationSpecsTest, ForwardingFileSpecIsTheThirtyTwoBytesOfItsLayout) {
  const std::vector<uint8_t> expected = {
      19, 0, 0x00, 0x04, 1,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // header: 19 bytes, page 1024, 1 key
      1,  0, 6,    0,    0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // forward name: modifiable string
  };
  EXPECT_EQ(ForwardingFileCreationSpec().bytes, expected);
}

}  // namespace

}  // namespace bulletins
