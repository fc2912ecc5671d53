// Bringing a file's pages into the page cache in the background must leave
// every byte of it as it was: the records already there, the reserved
// zeros past them, and the size a cut gave it while the pages came in.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "platform/recordmanager/env.h"
#include "platform/recordmanager/test_support.h"

namespace recordmanager {
namespace {

constexpr uint64_t kLargePage = 2 << 20;

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(PopulateTest, BringingPagesInChangesNoByteOfTheFile) {
  testing::TempDirectory directory;
  const std::string path = directory / "POPULATED.BTR";
  Env& env = testing::PosixEnv();
  int fd = -1;
  ASSERT_EQ(env.Open(path, O_RDWR | O_CREAT | O_EXCL, 0600, fd), 0);
  std::vector<uint8_t> records(3 * kLargePage / 2);
  std::mt19937 random(3);
  for (uint8_t& byte : records) byte = static_cast<uint8_t>(random());
  ASSERT_EQ(env.WriteAt(fd, records.data(), records.size(), 0), 0);
  ASSERT_EQ(env.Reserve(fd, records.size(), 3 * kLargePage - records.size()), 0);

  env.StartPopulating(fd, 0, 3 * kLargePage);
  // The cut waits for the pages being brought in; so does the close.
  ASSERT_EQ(env.Truncate(fd, 5 * kLargePage / 2), 0);
  // From off a page boundary too: what stands before it is read as well.
  env.StartPopulating(fd, kLargePage + 4321, 2 * kLargePage);
  ASSERT_EQ(env.Close(fd), 0);

  std::vector<uint8_t> expected = records;
  expected.resize(5 * kLargePage / 2, 0);
  EXPECT_TRUE(FileBytes(path) == expected);
}

}  // namespace
}  // namespace recordmanager
