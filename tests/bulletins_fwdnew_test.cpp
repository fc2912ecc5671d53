// fwdnew end to end: an empty forwarding file of the right layout, also in
// place of one that held records.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bulletins_fixtures.h"
#include "tests/support/program_runner.h"

namespace {

using bulletinfixtures::Bytes;
using bulletinfixtures::ForwardingRecord;
using bulletinfixtures::Lines;
using testsupport::RunProgram;
using testsupport::ScratchDirectory;

// Reads the layout back from the finished file, so what counts is what the record manager finds
// there and not what fwdnew asked for. Both the fresh file and the emptied one have to pass it.
void ExpectForwardingLayout(const std::filesystem::path& path) {
  recordmanager::FileDescription description = bulletinfixtures::Describe(path);
  EXPECT_EQ(description.recordLength, 19);
  EXPECT_EQ(description.pageSize, 1024);
  EXPECT_EQ(description.keyCount, 1);
  // An ASSERT returns from this helper only, which is enough to keep segments[0] from being read
  // in an empty vector; the calling test carries on.
  ASSERT_EQ(description.segments.size(), 1u);
  EXPECT_EQ(description.segments[0].position, 1);
  EXPECT_EQ(description.segments[0].length, 6);
  EXPECT_EQ(description.segments[0].flags, 0x0002);
}

TEST(FwdnewTest, CreatesAnEmptyForwardingFile) {
  ScratchDirectory directory;
  testsupport::ProgramRun run = RunProgram("fwdnew", directory.path());
  EXPECT_EQ(run.screen, Lines({"BULLFWDS.BTR created."}));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(bulletinfixtures::ReadRecords(directory / "BULLFWDS.BTR"), std::vector<Bytes>{});
  ExpectForwardingLayout(directory / "BULLFWDS.BTR");
}

TEST(FwdnewTest, EmptiesAForwardingFileThatHeldRecords) {
  ScratchDirectory directory;
  // Two records go in first, so a run that left the old file alone would fail the reads below.
  bulletinfixtures::MakeFile(directory / "BULLFWDS.BTR", bulletinfixtures::ForwardingFileSpec(),
                             {ForwardingRecord("ALL", {1, 2}), ForwardingRecord("NEWS", {3})});
  testsupport::ProgramRun run = RunProgram("fwdnew", directory.path());
  EXPECT_EQ(run.screen, Lines({"BULLFWDS.BTR created."}));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(bulletinfixtures::ReadRecords(directory / "BULLFWDS.BTR"), std::vector<Bytes>{});
  // Reading again in physical order would also show a record that is still stored but no longer
  // reached through the key.
  EXPECT_EQ(bulletinfixtures::ReadRecords(directory / "BULLFWDS.BTR", bulletinfixtures::kPhysicalOrder),
            std::vector<Bytes>{});
  ExpectForwardingLayout(directory / "BULLFWDS.BTR");
}

TEST(FwdnewTest, ARefusedCreateIsReportedWithItsStatus) {
  ScratchDirectory directory, probe;
  // A directory in the data file's place makes the create fail, even when the tests run as root.
  std::filesystem::create_directory(directory / "BULLFWDS.BTR");
  std::filesystem::create_directory(probe / "BULLFWDS.BTR");
  // The same create, done here against a twin directory, supplies the status the program should
  // print, so no number is fixed in the test.
  recordmanager::Status refused =
      recordmanager::CreateFile((probe / "BULLFWDS.BTR").string(), bulletinfixtures::ForwardingFileSpec(), true);
  ASSERT_NE(refused, recordmanager::kSuccess);

  testsupport::ProgramRun run = RunProgram("fwdnew", directory.path());

  EXPECT_EQ(run.screen, Lines({"Error creating BULL Forwarding file. - status = " + std::to_string(refused)}));
  // The refusal shows on the screen only; the exit code stays 0, unlike the 2 for a bad argument.
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(std::filesystem::is_directory(directory / "BULLFWDS.BTR"));
}

TEST(FwdnewTest, ArgumentsTouchNothing) {
  ScratchDirectory directory;
  bulletinfixtures::MakeFile(directory / "BULLFWDS.BTR", bulletinfixtures::ForwardingFileSpec(),
                             {ForwardingRecord("ALL", {1})});
  testsupport::ProgramRun help = RunProgram("fwdnew", directory.path(), {{"--help"}, "", ""});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.screen.find("BULLFWDS.BTR"), std::string::npos);
  testsupport::ProgramRun refused = RunProgram("fwdnew", directory.path(), {{"now"}, "", ""});
  EXPECT_EQ(refused.exitCode, 2);
  // Checked after both runs, so it covers the help text and the refusal alike. The extra
  // parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(bulletinfixtures::ReadRecords(directory / "BULLFWDS.BTR"),
            (std::vector<Bytes>{ForwardingRecord("ALL", {1})}));
}

}  // namespace
