// Bringing a file's pages into the page cache in the background must leave
// every byte of it as it was: the records already there, the reserved
// zeros past them, and the size a cut gave it while the pages came in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "recordmanager/env.h"
#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

constexpr uint64_t kLargePage = 2 << 20;

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// How many of the pages of `length` bytes of `path` at `offset` the page cache holds.
size_t PagesHeld(const std::string& path, uint64_t offset, uint64_t length) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
  ::close(fd);
  if (mapped == MAP_FAILED) return 0;
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> held((length + page - 1) / page);
  size_t count = 0;
  if (::mincore(mapped, length, held.data()) == 0) {
    for (unsigned char flags : held) count += flags & 1;
  }
  ::munmap(mapped, length);
  return count;
}

TEST(PopulateTest, ReservedSpaceIsInThePageCacheOnceTheCloseHasWaited) {
  void* probe = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(probe, MAP_FAILED);
  const bool canPopulate = ::madvise(probe, 4096, MADV_POPULATE_READ) == 0;
  ::munmap(probe, 4096);
  if (!canPopulate) GTEST_SKIP() << "this kernel cannot populate mappings (MADV_POPULATE_READ)";
  testing::TempDirectory directory;
  const std::string path = directory / "RESERVED.BTR";
  Env& env = testing::PosixEnv();
  int fd = -1;
  ASSERT_EQ(env.Open(path, O_RDWR | O_CREAT | O_EXCL, 0600, fd), 0);
  ASSERT_EQ(env.Reserve(fd, 0, 4 * kLargePage), 0);
  ASSERT_EQ(PagesHeld(path, 0, 4 * kLargePage), 0u);
  env.StartPopulating(fd, kLargePage, 3 * kLargePage);
  ASSERT_EQ(env.Close(fd), 0);
  const size_t pagesPerLargePage = kLargePage / static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  EXPECT_EQ(PagesHeld(path, kLargePage, 3 * kLargePage), 3 * pagesPerLargePage);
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
