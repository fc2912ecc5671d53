// Open: modes, locks between opens, and files that are not ours.
#include <gtest/gtest.h>

#include "recordmanager/record_manager.h"
#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

using testing::TempDirectory;

class OpenFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CreateFile(path, testing::Spec(8, 512, 1, {{1, 4, 0, 0}}), false), kSuccess); }
  TempDirectory directory;
  std::string path = directory / "LOCKS.BTR";
};

TEST_F(OpenFileTest, WritersExcludeEveryOtherOpenAndReadersShare) {
  struct Case {
    int first;
    int second;
    Status expected;
  };
  const Case cases[] = {
      {kOpenNormal, kOpenNormal, kFileLocked},        {kOpenNormal, kOpenReadOnly, kFileLocked},
      {kOpenReadOnly, kOpenNormal, kFileLocked},      {kOpenReadOnly, kOpenAccelerated, kFileLocked},
      {kOpenAccelerated, kOpenReadOnly, kFileLocked}, {kOpenReadOnly, kOpenReadOnly, kSuccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    std::unique_ptr<RecordFile> first, second;
    ASSERT_EQ(OpenFile(path, c.first, first), kSuccess);
    EXPECT_EQ(OpenFile(path, c.second, second), c.expected);
    ASSERT_EQ(first->Close(), kSuccess);
    if (second) {
      ASSERT_EQ(second->Close(), kSuccess);
    }
    // Once closed, the lock is gone.
    ASSERT_EQ(OpenFile(path, c.second, second), kSuccess);
  }
}

TEST_F(OpenFileTest, ModesOutsideTheThreeAreInvalid) {
  std::unique_ptr<RecordFile> file;
  EXPECT_EQ(OpenFile(path, 1, file), kInvalidOperation);
  EXPECT_EQ(OpenFile(path, -3, file), kInvalidOperation);
}

TEST_F(OpenFileTest, FilesThatAreNotOursGetNotARecordManagerFile) {
  std::unique_ptr<RecordFile> file;
  const std::string samples[] = {"", "hello", std::string(40, '\0'), "BBSRMF\x1a\x01 and then nonsense"};
  for (const std::string& sample : samples) {
    std::string other = directory / "OTHER.BTR";
    FILE* out = std::fopen(other.c_str(), "wb");
    std::fwrite(sample.data(), 1, sample.size(), out);
    std::fclose(out);
    EXPECT_EQ(OpenFile(other, kOpenNormal, file), kNotRecordManagerFile);
    EXPECT_EQ(OpenFile(other, kOpenReadOnly, file), kNotRecordManagerFile);
  }
}

}  // namespace
}  // namespace recordmanager
