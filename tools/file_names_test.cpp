/*
 * Checks the lookup against a real directory holding one lower-case file, first by full path and
 * then relative to the working directory.
 */
#include "tools/file_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/scratch_directory.h"

namespace rmutil {
namespace {

class FileNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running without its directory.
    ASSERT_FALSE(scratch_.path().empty());
    directory_ = scratch_.path().string();
    std::FILE* file = std::fopen((directory_ + "/mailindx.btr").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  testsupport::ScratchDirectory scratch_;
  std::string directory_;
};

TEST_F(FileNamesTest, FindsTheFileButForLetterCase) {
  std::string found;
  ASSERT_TRUE(FindExistingFile(directory_ + "/MAILINDX.BTR", found));
  // The path returned has the spelling found on disk, not the one asked for.
  EXPECT_EQ(found, directory_ + "/mailindx.btr");
  ASSERT_TRUE(FindExistingFile(directory_ + "/mailindx.btr", found));
  EXPECT_EQ(found, directory_ + "/mailindx.btr");
  EXPECT_FALSE(FindExistingFile(directory_ + "/MAILINDX.NEW", found));
  // A directory that cannot be opened counts as not found.
  EXPECT_FALSE(FindExistingFile(directory_ + "/nowhere/MAILINDX.BTR", found));
}

TEST_F(FileNamesTest, ANameWithoutDirectoryIsLookedUpHere) {
  // The working directory belongs to the whole process, so it is saved here and restored before
  // the results are checked.
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(directory_.c_str()), 0);
  std::string found;
  bool exists = FindExistingFile("MailIndx.Btr", found);
  bool missing = FindExistingFile("USERFILE.BTR", found);
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_TRUE(exists);
  // No "./" is put in front of a name given without a directory.
  EXPECT_EQ(found, "mailindx.btr");
  EXPECT_FALSE(missing);
}

}  // namespace
}  // namespace rmutil
