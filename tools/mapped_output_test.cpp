#include "tools/mapped_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "recordmanager/process_services.h"
#include "tests/support/scratch_directory.h"
#include "tools/test_support.h"

namespace rmutil {
namespace {

// The resident kilobytes of the mapping that holds `address`, from
// /proc/self/smaps; -1 where it is not found.
long ResidentKilobytesAt(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto wanted = reinterpret_cast<uintptr_t>(address);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= wanted && wanted < to;
      continue;
    }
    if (inside && line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
  }
  return -1;
}

TEST(MappedOutputTest, ReleasedPagesLeaveTheMappingAndKeepTheirBytes) {
  testsupport::ScratchDirectory scratch;
  const std::string path = scratch / "out.unl";
  constexpr size_t kLength = 16 << 20;
  for (bool release : {false, true}) {
    SCOPED_TRACE(release ? "released" : "kept");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    OutputFile output(fd);
    ASSERT_TRUE(output.Append(std::string_view("head")));
    MappedOutput mapped;
    ASSERT_EQ(mapped.Map(output, kLength, path), MappedOutput::Outcome::kMapped);
    for (size_t i = 0; i < kLength; ++i) mapped.bytes()[i] = static_cast<char>('a' + i % 26);
    if (release) mapped.Release(0, kLength);
    const long resident = ResidentKilobytesAt(mapped.bytes());
    if (release) {
      // The page the head shares with the first bytes, and the last one, may stay.
      EXPECT_LE(resident, 8);
    } else {
      EXPECT_GE(resident, static_cast<long>(kLength >> 10));
    }
    ASSERT_TRUE(mapped.Finish(output));
    ASSERT_TRUE(output.Append(std::string_view("tail")));
    ASSERT_TRUE(output.Flush());
    close(fd);
    FILE* file = std::fopen(path.c_str(), "rb");
    std::string bytes = testing::ReadBack(file);
    std::fclose(file);
    ASSERT_EQ(bytes.size(), 4 + kLength + 4);
    EXPECT_EQ(bytes.substr(0, 4), "head");
    EXPECT_EQ(bytes.substr(4 + kLength), "tail");
    bool allKept = true;
    for (size_t i = 0; i < kLength && allKept; ++i) allKept = bytes[4 + i] == static_cast<char>('a' + i % 26);
    EXPECT_TRUE(allKept);
  }
}

// Taken, not just promised: a file grown over a hole would meet a full
// disk only at some page of the mapping, as a bus error.
TEST(MappedOutputTest, TheSpaceIsTakenOnTheDiskBeforeAnyByteIsStored) {
  testsupport::ScratchDirectory scratch;
  const std::string path = scratch / "out.unl";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  OutputFile output(fd);
  MappedOutput mapped;
  constexpr size_t kLength = 4 << 20;
  ASSERT_EQ(mapped.Map(output, kLength, path), MappedOutput::Outcome::kMapped);
  struct stat file;
  ASSERT_EQ(fstat(fd, &file), 0);
  EXPECT_EQ(file.st_size, static_cast<off_t>(kLength));
  EXPECT_GE(static_cast<size_t>(file.st_blocks) * 512, kLength);
  ASSERT_TRUE(mapped.Finish(output));
  close(fd);
}

TEST(MappedOutputTest, NeitherADeviceNorAFileOpenedToAppendIsMapped) {
  testsupport::ScratchDirectory scratch;
  const std::string path = scratch / "out.unl";
  for (const char* name : {"/dev/null", path.c_str()}) {
    SCOPED_TRACE(name);
    int fd = open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    OutputFile output(fd);
    MappedOutput mapped;
    EXPECT_EQ(mapped.Map(output, 1 << 20, name), MappedOutput::Outcome::kNotMappable);
    struct stat file;
    ASSERT_EQ(fstat(fd, &file), 0);
    EXPECT_EQ(file.st_size, 0);
    close(fd);
  }
}

// Another program that cuts the file short turns the next write into the
// mapping into a bus error: the program stops with a line naming the file.
TEST(MappedOutputTest, AFileCutShortByAnotherProgramStopsTheProgramNamingIt) {
  testsupport::ScratchDirectory scratch;
  const std::string path = scratch / "out.unl";
  EXPECT_EXIT(
      {
        recordmanager::UseProcessServices({.mappingGuard = true});
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        OutputFile output(fd);
        MappedOutput mapped;
        if (mapped.Map(output, 1 << 20, "out.unl") != MappedOutput::Outcome::kMapped) std::_Exit(1);
        if (ftruncate(fd, 0) != 0) std::_Exit(1);
        std::memset(mapped.bytes(), 'x', 1 << 20);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(2), "out.unl was cut short or replaced by another program while open; stopped");
}

}  // namespace
}  // namespace rmutil
