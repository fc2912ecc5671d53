// usernew end to end: the empty user file it leaves, and its one line.
#include <gtest/gtest.h>

#include <memory>

#include "recordmanager/record_manager.h"
#include "tests/support/program_runner.h"
#include "tests/support/users_fixtures.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::RunProgram;
using testsupport::ScratchDirectory;
using usersfixtures::Bytes;

// Compared as a whole, with its carriage return and line feed, so an extra line on the screen
// fails a test as surely as a missing one.
constexpr char kCreatedLine[] = "USERFILE.BTR created ok.\r\n";

// Each record is 110 bytes, the length ExpectEmptyUserFile looks for. The name is padded with
// blanks to the 6 bytes of the key and copied without its ending zero; the filler differs, so that
// swapped or mixed records would not compare equal.
std::vector<Bytes> TwoUsers() {
  Bytes first(110, 0x11), second(110, 0x22);
  std::memcpy(first.data(), "ALICE ", 6);
  std::memcpy(second.data(), "BOB   ", 6);
  return {first, second};
}

// Opened read-only, so that the check cannot itself change what usernew left. An ASSERT that fails
// here returns from this helper alone: the test is marked failed, but its own body goes on.
void ExpectEmptyUserFile(const ScratchDirectory& directory) {
  std::unique_ptr<recordmanager::RecordFile> file;
  ASSERT_EQ(recordmanager::OpenFile((directory / "USERFILE.BTR").string(), recordmanager::kOpenReadOnly, file),
            recordmanager::kSuccess);
  const recordmanager::FileDescription& description = file->Description();
  EXPECT_EQ(description.recordLength, 110);
  EXPECT_EQ(description.pageSize, 1024);
  EXPECT_EQ(description.keyCount, 1);
  EXPECT_EQ(description.recordCount, 0u);
  // Has to stop the helper when it fails, since the lines below index the first segment.
  ASSERT_EQ(description.segments.size(), 1u);
  EXPECT_EQ(description.segments[0].position, 1);
  EXPECT_EQ(description.segments[0].length, 6);
  EXPECT_EQ(description.segments[0].flags, 0);
  EXPECT_EQ(description.segments[0].nullValue, 0);
  std::span<const uint8_t> record;
  // A second witness beside the record count: the very first step must already find the end.
  EXPECT_EQ(file->StepNext(record), recordmanager::kEndOfFile);
  EXPECT_EQ(file->Close(), recordmanager::kSuccess);
}

TEST(UsernewTest, CreatesAnEmptyUserFileWhereThereWasNone) {
  ScratchDirectory directory;
  testsupport::ProgramRun run = RunProgram("usernew", directory.path());
  EXPECT_EQ(run.screen, kCreatedLine);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exitCode, 0);
  ExpectEmptyUserFile(directory);
}

TEST(UsernewTest, EmptiesAUserFileWithRecords) {
  ScratchDirectory directory;
  usersfixtures::MakeFile(directory / "USERFILE.BTR", usersfixtures::UserFileSpec(), TwoUsers());
  // Shows that the records were there before the run; without it, a fixture that wrote none would
  // let the test pass for nothing.
  ASSERT_EQ(usersfixtures::ReadRecords(directory / "USERFILE.BTR").size(), 2u);

  testsupport::ProgramRun run = RunProgram("usernew", directory.path());
  EXPECT_EQ(run.screen, kCreatedLine);
  EXPECT_EQ(run.exitCode, 0);
  ExpectEmptyUserFile(directory);
}

TEST(UsernewTest, RunsTwiceInARow) {
  ScratchDirectory directory;
  usersfixtures::MakeFile(directory / "USERFILE.BTR", usersfixtures::UserFileSpec(), TwoUsers());
  // The first run meets a file with two records, the second the empty one the first left; both
  // must report success.
  for (int run = 0; run < 2; ++run) {
    testsupport::ProgramRun result = RunProgram("usernew", directory.path());
    EXPECT_EQ(result.screen, kCreatedLine) << "run " << run;
    EXPECT_EQ(result.exitCode, 0) << "run " << run;
  }
  ExpectEmptyUserFile(directory);
}

// A user file held open elsewhere is not replaced; the exit code does not
// tell, only the line does.
TEST(UsernewTest, ReportsARefusedCreateAndKeepsTheFile) {
  ScratchDirectory directory;
  usersfixtures::MakeFile(directory / "USERFILE.BTR", usersfixtures::UserFileSpec(), TwoUsers());
  {
    // Stays open for the whole of the run, which is what makes the create fail. It is closed
    // before ReadRecords opens the file again below.
    std::unique_ptr<recordmanager::RecordFile> held;
    ASSERT_EQ(recordmanager::OpenFile((directory / "USERFILE.BTR").string(), recordmanager::kOpenNormal, held),
              recordmanager::kSuccess);
    testsupport::ProgramRun run = RunProgram("usernew", directory.path());
    EXPECT_EQ(run.screen, "Error creating USERFILE.BTR file.\r\n");
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(held->Close(), recordmanager::kSuccess);
  }
  // Same number of records, same order, same bytes.
  EXPECT_EQ(usersfixtures::ReadRecords(directory / "USERFILE.BTR"), TwoUsers());
}

TEST(UsernewTest, AnyArgumentLeavesTheUserFileAlone) {
  ScratchDirectory directory;
  usersfixtures::MakeFile(directory / "USERFILE.BTR", usersfixtures::UserFileSpec(), TwoUsers());
  // The raw bytes, not the records, so that a file rewritten with equal records but another header
  // would show too.
  std::string before = ReadFileBytes(directory / "USERFILE.BTR");

  testsupport::ProgramRun help = RunProgram("usernew", directory.path(), {{"--help"}, "", ""});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.screen.find("USERFILE.BTR"), std::string::npos) << help.screen;
  // Even the user file's own name is refused as an argument: exit code 2, and nothing on the
  // screen.
  testsupport::ProgramRun stray = RunProgram("usernew", directory.path(), {{"USERFILE.BTR"}, "", ""});
  EXPECT_EQ(stray.exitCode, 2);
  EXPECT_EQ(stray.screen, "");

  // One comparison after both runs covers the help and the refusal alike.
  EXPECT_EQ(ReadFileBytes(directory / "USERFILE.BTR"), before);
}

}  // namespace
