// Whether fresh 2 MB pages of page cache are dear: the first whole 2 MB
// write that takes long says so for the rest of the process, and from then
// on the fills go out in writes of 64 KB, which still write every byte.
#include "platform/recordmanager/large_page_cost.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/recordmanager/test_support.h"

namespace recordmanager {
namespace {

constexpr uint64_t kLargePage = LargePageCost::kLargePage;
constexpr uint64_t kSmallWrite = LargePageCost::kSmallWrite;
constexpr uint64_t kMillisecond = 1'000'000;

// The three arguments of one call to Took, in its order.
struct Fill {
  uint64_t length;
  uint64_t writeLength;
  uint64_t nanoseconds;
};

// The fills go to one LargePageCost in the order listed; `dear` is what it must answer after the
// last.
struct CostCase {
  const char* what;
  std::vector<Fill> fills;
  bool dear;
};

TEST(LargePageCostTest, OnlyASlowWholePageWriteMakesLargePagesDear) {
  // The limit is 2 ms for each whole 2 MB page of the length, so four pages may take 8 ms: 7 ms
  // passes and 9 ms tells. A fill whose writes are shorter than 2 MB is set aside before its time
  // is looked at, which is why 100 ms changes nothing in two of the cases.
  const CostCase cases[] = {
      {"nothing measured yet", {}, false},
      {"pages at hand",
       {{kLargePage, kLargePage, kMillisecond / 3}, {4 * kLargePage, 4 * kLargePage, 3 * kMillisecond}},
       false},
      {"a page handed back first", {{kLargePage, kLargePage, 20 * kMillisecond}}, true},
      {"slow, but each of four pages fast enough", {{4 * kLargePage, 4 * kLargePage, 7 * kMillisecond}}, false},
      {"slow, four pages each slow", {{4 * kLargePage, 4 * kLargePage, 9 * kMillisecond}}, true},
      {"a small file's writes never tell", {{256 << 10, 256 << 10, 100 * kMillisecond}}, false},
      {"writes of 64 KB never ask for a 2 MB page", {{kLargePage, kSmallWrite, 100 * kMillisecond}}, false},
      {"once dear, fast pages do not undo it",
       {{kLargePage, kLargePage, 30 * kMillisecond}, {kLargePage, kLargePage, kMillisecond / 3}},
       true},
  };
  for (const CostCase& test : cases) {
    // Took can set the flag but not clear it, so a cost shared between cases would carry one
    // case's answer into the next.
    LargePageCost cost;
    for (const Fill& fill : test.fills) cost.Took(fill.length, fill.writeLength, fill.nanoseconds);
    EXPECT_EQ(cost.dear(), test.dear) << test.what;
  }
}

TEST(LargePageCostTest, DearLargePagesSendLargeFillsOutInSmallWrites) {
  LargePageCost cost;
  EXPECT_EQ(cost.WriteLength(kLargePage), kLargePage);
  EXPECT_EQ(cost.WriteLength(3 * kLargePage), 3 * kLargePage);
  cost.Took(kLargePage, kLargePage, 20 * kMillisecond);
  EXPECT_EQ(cost.WriteLength(kLargePage), kSmallWrite);
  EXPECT_EQ(cost.WriteLength(3 * kLargePage), kSmallWrite);
  // A small file's fills keep the size they had.
  EXPECT_EQ(cost.WriteLength(256 << 10), uint64_t{256 << 10});
}

class FillWritesTest : public ::testing::TestWithParam<bool> {
 protected:
  // The flag is the process's own and outlives the test, so it goes back to its initial false for
  // whatever runs next.
  void TearDown() override { SetLargePagesDearForTesting(false); }
  testing::TempDirectory directory;
};

// Whatever each write covers, the range and only the range ends up zeros.
TEST_P(FillWritesTest, AFillWritesZerosOverItsWholeRangeAndNothingElse) {
  SetLargePagesDearForTesting(GetParam());
  const std::string path = directory / "FILL.BIN";
  constexpr size_t kSize = 3 * kLargePage + 12345;
  // The range starts 192 KB before the first 2 MB boundary, covers the two whole pages from 2 MB
  // to 6 MB and ends 11,568 bytes into the last, partial one. Head, whole pages and tail are thus
  // all filled, and 777 bytes stay beyond the end.
  constexpr uint64_t kFrom = kLargePage - 3 * kSmallWrite;
  constexpr uint64_t kLength = kSize - kFrom - 777;
  Env& env = testing::PosixEnv();
  int fd = -1;
  ASSERT_EQ(env.Open(path, O_RDWR | O_CREAT | O_TRUNC, 0600, fd), 0);
  // Every byte starts as 0xFF, so a zero can only come from a fill, and a byte wrongly zeroed
  // shows.
  const std::vector<uint8_t> ones(kSize, 0xFF);
  ASSERT_EQ(env.WriteAt(fd, ones.data(), ones.size(), 0), 0);
  ASSERT_EQ(env.FillZeros(fd, kFrom, kLength), 0);
  // The second range, the file's first 64 KB, lies clear of the first. It must be finished before
  // the read below, which expects its zeros.
  env.StartFillZeros(fd, 0, kSmallWrite);
  env.FinishFillZeros(fd);
  // One byte of room more than the file should hold: a fill that lengthened the file would make
  // pread return more than kSize.
  std::vector<uint8_t> bytes(kSize + 1, 0x55);
  ASSERT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(kSize));
  ASSERT_EQ(env.Close(fd), 0);
  for (size_t at = 0; at < kSize; ++at) {
    const bool zeroed = at < kSmallWrite || (at >= kFrom && at < kFrom + kLength);
    ASSERT_EQ(bytes[at], zeroed ? 0 : 0xFF) << "byte " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(WriteLengths, FillWritesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "DearLargePages" : "LargePagesAtHand");
                         });

}  // namespace
}  // namespace recordmanager
