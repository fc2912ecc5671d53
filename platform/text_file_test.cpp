/*
 * Checks opening, reading and closing on real files in a temporary directory. Put writes a file's
 * exact bytes and ReadAll reads them back through ReadTextFile, so a test can tell by the content
 * which file was opened. The tests with two spellings side by side need a file system that
 * distinguishes letter case.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "recordmanager/test_support.h"

namespace platform {
namespace {

using recordmanager::testing::TempDirectory;

void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Everything the file holds, read in pieces of `chunk` bytes.
int ReadAll(TextFile& file, std::string& text, size_t chunk = 3) {
  // `chunk` must not exceed these 16 bytes. With the default of 3, the 14 bytes "F
  // STNA\r\n$ALL\r\n" come as 3, 3, 3, 3 and 2, and a further read with count 0 ends the loop.
  char buffer[16];
  for (;;) {
    size_t count = 0;
    int error = ReadTextFile(file, buffer, chunk, count);
    if (error != 0) return error;
    if (count == 0) return 0;
    text.append(buffer, count);
  }
}

TEST(TextFileTest, ANameFindsItsFileWhateverTheLetterCase) {
  TempDirectory directory;
  Put(directory / "FWD.LST", "F STNA\r\n$ALL\r\n");
  struct Case {
    const char* typed;
    const char* found;
  };
  for (const Case& c : {Case{"FWD.LST", "FWD.LST"}, Case{"fwd.lst", "FWD.LST"}, Case{"Fwd.Lst", "FWD.LST"}}) {
    TextFile file;
    ASSERT_EQ(OpenTextFile(directory / c.typed, file), 0) << c.typed;
    EXPECT_EQ(file.path, directory / c.found) << c.typed;
    std::string text;
    EXPECT_EQ(ReadAll(file, text), 0);
    EXPECT_EQ(text, "F STNA\r\n$ALL\r\n") << c.typed;
    EXPECT_EQ(CloseTextFile(file), 0);
  }
}

TEST(TextFileTest, TheExactSpellingComesFirst) {
  TempDirectory directory;
  Put(directory / "FWD.LST", "upper");
  Put(directory / "fwd.lst", "lower");
  TextFile file;
  ASSERT_EQ(OpenTextFile(directory / "fwd.lst", file), 0);
  std::string text;
  EXPECT_EQ(ReadAll(file, text), 0);
  EXPECT_EQ(text, "lower");
  EXPECT_EQ(CloseTextFile(file), 0);
}

// Which of two spellings the operator meant is not for us to guess.
TEST(TextFileTest, SeveralSpellingsAndNoExactOneAreRefused) {
  TempDirectory directory;
  Put(directory / "FWD.LST", "upper");
  Put(directory / "Fwd.Lst", "mixed");
  TextFile file;
  EXPECT_EQ(OpenTextFile(directory / "fwd.lst", file), EINVAL);
  // The refusal returns before any open, so the descriptor keeps its initial -1.
  EXPECT_EQ(file.fd, -1);
  EXPECT_NE(file.refusal.find("FWD.LST, Fwd.Lst"), std::string::npos) << file.refusal;
}

TEST(TextFileTest, FailuresGiveTheirErrno) {
  TempDirectory directory;
  TextFile missing;
  EXPECT_EQ(OpenTextFile(directory / "NONE.LST", missing), ENOENT);

  std::filesystem::create_directory(directory / "LISTS");
  TextFile folder;
  // Linux opens a directory for reading without complaint; only the read fails, with EISDIR.
  ASSERT_EQ(OpenTextFile(directory / "lists", folder), 0);
  std::string text;
  EXPECT_EQ(ReadAll(folder, text), EISDIR);
  EXPECT_EQ(CloseTextFile(folder), 0);
  // The first close left -1 in the descriptor, and close rejects that.
  EXPECT_EQ(CloseTextFile(folder), EBADF);
}

}  // namespace
}  // namespace platform
