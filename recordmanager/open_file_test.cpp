// Open: modes, locks between opens, and files that are not ours.
#include <gtest/gtest.h>

#include "recordmanager/record_manager.h"
#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

using testing::TempDirectory;

// Each test gets its own fixture object, and so a new directory and a newly created file: no lock
// or record carries over from one test to the next.
class OpenFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CreateFile(path, testing::Spec(8, 512, 1, {{1, 4, 0, 0}}), false), kSuccess); }
  // Must stay declared before `path`, whose initializer uses it; members are initialized in
  // declaration order, and both are ready before SetUp runs.
  TempDirectory directory;
  std::string path = directory / "LOCKS.BTR";
};

// Normal and read-only opens share a file; an accelerated open, or one of
// rmutil's bulk commands, holds it alone, both ways.
TEST_F(OpenFileTest, SharedOpensShareAndAnOpenAloneExcludesEveryOther) {
  // Has to differ from the three real modes. It never reaches OpenFile: the lambda below turns it
  // into kOpenNormal with `alone` set.
  constexpr int kAlone = 7;  // an open with OpenOptions::alone
  struct Case {
    int first;
    int second;
    // What the second open returns while the first handle is still open.
    Status expected;
  };
  const Case cases[] = {
      {kOpenNormal, kOpenNormal, kSuccess},
      {kOpenNormal, kOpenReadOnly, kSuccess},
      {kOpenReadOnly, kOpenNormal, kSuccess},
      {kOpenReadOnly, kOpenReadOnly, kSuccess},
      {kOpenReadOnly, kOpenAccelerated, kFileLocked},
      {kOpenAccelerated, kOpenReadOnly, kFileLocked},
      {kOpenNormal, kOpenAccelerated, kFileLocked},
      {kOpenAccelerated, kOpenNormal, kFileLocked},
      {kOpenNormal, kAlone, kFileLocked},
      {kAlone, kOpenReadOnly, kFileLocked},
  };
  auto open = [&](int mode, std::unique_ptr<RecordFile>& file) {
    OpenOptions options;
    options.alone = mode == kAlone;
    return OpenFile(path, mode == kAlone ? kOpenNormal : mode, file, options);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    std::unique_ptr<RecordFile> first, second;
    ASSERT_EQ(open(c.first, first), kSuccess);
    EXPECT_EQ(open(c.second, second), c.expected);
    ASSERT_EQ(first->Close(), kSuccess);
    // Null after a refused open. A granted one is closed here, because the last open below may
    // need the file to itself.
    if (second) {
      ASSERT_EQ(second->Close(), kSuccess);
    }
    // Once closed, the lock is gone.
    ASSERT_EQ(open(c.second, second), kSuccess);
  }
}

TEST_F(OpenFileTest, ModesOutsideTheThreeAreInvalid) {
  std::unique_ptr<RecordFile> file;
  // The mode is checked before the name is looked up, so these calls return without touching the
  // file.
  EXPECT_EQ(OpenFile(path, 1, file), kInvalidOperation);
  EXPECT_EQ(OpenFile(path, -3, file), kInvalidOperation);
}

TEST_F(OpenFileTest, FilesThatAreNotOursGetNotARecordManagerFile) {
  std::unique_ptr<RecordFile> file;
  // The zeros need the count constructor, since a literal would end at its first zero byte.
  const std::string samples[] = {"", "hello", std::string(40, '\0'), "BBSRMF\x1a\x01 and then nonsense"};
  for (const std::string& sample : samples) {
    std::string other = directory / "OTHER.BTR";
    // "wb" empties the file, so nothing of a longer earlier sample remains behind a shorter one.
    FILE* out = std::fopen(other.c_str(), "wb");
    std::fwrite(sample.data(), 1, sample.size(), out);
    std::fclose(out);
    EXPECT_EQ(OpenFile(other, kOpenNormal, file), kNotRecordManagerFile);
    EXPECT_EQ(OpenFile(other, kOpenReadOnly, file), kNotRecordManagerFile);
  }
}

}  // namespace
}  // namespace recordmanager
