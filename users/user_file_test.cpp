#include "users/user_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace users {

using namespace utility;

namespace {

TEST(UserFileCreationSpecTest, IsTheHeaderAndOneSegment) {
  std::vector<uint8_t> expected(32, 0);
  expected[0] = 110;                    // record length
  expected[2] = 0x00, expected[3] = 4;  // page size 1024
  expected[4] = 1;                      // one index
  expected[16] = 1;                     // key 0 at position 1
  expected[18] = 6;                     // length 6, flags 0: unique byte string
  EXPECT_EQ(UserFileCreationSpec().bytes, expected);
}

}  // namespace

}  // namespace users
