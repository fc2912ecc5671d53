// bullconv end to end: the screen byte for byte, every station record it
// writes, refused duplicates, and an existing station file kept when there
// is no old file to convert.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bulletins_fixtures.h"
#include "tests/support/program_runner.h"

namespace {

using bulletinfixtures::Bytes;
using bulletinfixtures::kPhysicalOrder;
using bulletinfixtures::Lines;
using bulletinfixtures::OldBulletinRecord;
using bulletinfixtures::ReadRecords;
using bulletinfixtures::StationRecord;
using testsupport::ReadFileBytes;
using testsupport::RunProgram;
using testsupport::ScratchDirectory;

// Records go in as listed, which need not be key order; several tests list them unsorted to show
// that the conversion sorts them.
void MakeOldFile(const ScratchDirectory& directory, const std::vector<Bytes>& records) {
  bulletinfixtures::MakeFile(directory / "BBSBULL.BTR", bulletinfixtures::OldBulletinFileSpec(), records);
}

// STNB is stored first but converted second, because the old file is read by name. Its number 0
// also shortens the screen line, which then ends after the padded name without a "BBS#" part.
TEST(BullconvTest, ConvertsTheExampleIntoANewStationFile) {
  ScratchDirectory directory;
  MakeOldFile(directory, {OldBulletinRecord(0, "STNB"), OldBulletinRecord(1, "STNA")});

  testsupport::ProgramRun run = RunProgram("bullconv", directory.path());

  EXPECT_EQ(run.screen, Lines({"BULLSTNS.BTR created.", "Converting: STNA   - BBS# 1", "Converting: STNB  ",
                               "Bull File conversion done!"}));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadRecords(directory / "BULLSTNS.BTR"),
            (std::vector<Bytes>{StationRecord("STNA", 1), StationRecord("STNB", 0)}));
  // Number 0 stays out of key 1.
  EXPECT_EQ(ReadRecords(directory / "BULLSTNS.BTR", 1), (std::vector<Bytes>{StationRecord("STNA", 1)}));
  // The layout is checked as well as the contents: two keys, the name as key 0 and the number as
  // key 1.
  recordmanager::FileDescription description = bulletinfixtures::Describe(directory / "BULLSTNS.BTR");
  EXPECT_EQ(description.recordLength, 18);
  EXPECT_EQ(description.pageSize, 1024);
  EXPECT_EQ(description.keyCount, 2);
}

// Numbers are shown signed but stored as the same 16 bits: 40000 appears as 40000 - 65536 = -25536
// and is still 40000 in the station record, while -5 is stored as 65531. Names compare by byte
// value, so "stnc" in small letters comes after "ZETA". NONE1 and NONE2 can share number 0 because
// zero is not entered in the unique number key.
TEST(BullconvTest, CopiesNamesAndNumbersUnchangedInTheOldFilesKeyOrder) {
  ScratchDirectory directory;
  MakeOldFile(directory,
              {OldBulletinRecord(-5, "ZETA"), OldBulletinRecord(static_cast<int16_t>(40000), "HIGH"),
               OldBulletinRecord(150, "stnc"), OldBulletinRecord(99, "ABCDEF"), OldBulletinRecord(-32768, "MIN"),
               OldBulletinRecord(0, "NONE1"), OldBulletinRecord(0, "NONE2"), OldBulletinRecord(32767, "MAX")});

  testsupport::ProgramRun run = RunProgram("bullconv", directory.path());

  EXPECT_EQ(run.screen,
            Lines({"BULLSTNS.BTR created.", "Converting: ABCDEF - BBS# 99", "Converting: HIGH   - BBS# -25536",
                   "Converting: MAX    - BBS# 32767", "Converting: MIN    - BBS# -32768", "Converting: NONE1 ",
                   "Converting: NONE2 ", "Converting: ZETA   - BBS# -5", "Converting: stnc   - BBS# 150",
                   "Bull File conversion done!"}));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadRecords(directory / "BULLSTNS.BTR"),
            (std::vector<Bytes>{StationRecord("ABCDEF", 99), StationRecord("HIGH", 40000), StationRecord("MAX", 32767),
                                StationRecord("MIN", 32768), StationRecord("NONE1", 0), StationRecord("NONE2", 0),
                                StationRecord("ZETA", 65531), StationRecord("stnc", 150)}));
}

// Both station keys refuse duplicates with status 5. The second STNA fails on its name although
// number 2 is free, and STNB fails on number 1, already held by the first STNA. STNC still goes
// in, so a refusal does not end the run. The "Converting" line is written before the insert is
// tried, which is why refused records have one too.
TEST(BullconvTest, RefusedDuplicatesByNameAndByNumberAreReportedAndLeftOut) {
  ScratchDirectory directory;
  MakeOldFile(directory, {OldBulletinRecord(1, "STNA"), OldBulletinRecord(2, "STNA"), OldBulletinRecord(1, "STNB"),
                          OldBulletinRecord(3, "STNC")});

  testsupport::ProgramRun run = RunProgram("bullconv", directory.path());

  EXPECT_EQ(run.screen,
            Lines({"BULLSTNS.BTR created.", "Converting: STNA   - BBS# 1", "Converting: STNA   - BBS# 2",
                   "Error adding STNA   Status = 5", "Converting: STNB   - BBS# 1", "Error adding STNB   Status = 5",
                   "Converting: STNC   - BBS# 3", "Bull File conversion done!"}));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadRecords(directory / "BULLSTNS.BTR"),
            (std::vector<Bytes>{StationRecord("STNA", 1), StationRecord("STNC", 3)}));
}

// The station file starts with a record so that its disappearance proves the file was replaced,
// even though the first read then finds nothing. Status 9 is the end of file met by that read, and
// the closing line is still written.
TEST(BullconvTest, AnEmptyOldFileGivesTheEndOfFileStatusAndAnEmptyStationFile) {
  ScratchDirectory directory;
  MakeOldFile(directory, {});
  bulletinfixtures::MakeFile(directory / "BULLSTNS.BTR", bulletinfixtures::StationFileSpec(),
                             {StationRecord("OLD", 4)});

  testsupport::ProgramRun run = RunProgram("bullconv", directory.path());

  EXPECT_EQ(run.screen, Lines({"BULLSTNS.BTR created.", "ERROR - Status: 9", "Bull File conversion done!"}));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadRecords(directory / "BULLSTNS.BTR"), std::vector<Bytes>{});
}

// The old file has to be opened before the station file is created; in the other order a missing
// BBSBULL.BTR would cost the operator the existing stations. Comparing raw bytes also catches a
// rewrite that left the same records.
TEST(BullconvTest, WithoutAnOldFileAnExistingStationFileIsLeftAlone) {
  ScratchDirectory directory;
  bulletinfixtures::MakeFile(directory / "BULLSTNS.BTR", bulletinfixtures::StationFileSpec(),
                             {StationRecord("KEEP", 7)});
  std::string before = ReadFileBytes(directory / "BULLSTNS.BTR");

  testsupport::ProgramRun run = RunProgram("bullconv", directory.path());

  EXPECT_EQ(run.screen, Lines({"Cannot open BBSBULL.BTR!"}));
  // bullconv ends with 0 even when it could convert nothing, unlike fwdload, which ends with 1
  // when a data file cannot be opened.
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFileBytes(directory / "BULLSTNS.BTR"), before);
  EXPECT_FALSE(std::filesystem::exists(directory / "BBSBULL.BTR"));
}

// The file exists here but its contents are refused, and the outcome matches a missing one: the
// run stops before the station file is created.
TEST(BullconvTest, AnOldFileThatIsNotARecordManagerFileIsNotOpened) {
  ScratchDirectory directory;
  testsupport::WriteFileBytes(directory / "BBSBULL.BTR", "not a record manager file");

  testsupport::ProgramRun run = RunProgram("bullconv", directory.path());

  EXPECT_EQ(run.screen, Lines({"Cannot open BBSBULL.BTR!"}));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(directory / "BULLSTNS.BTR"));
}

TEST(BullconvTest, ARefusedCreateIsReportedAndTheStationFileThatCannotBeOpenedToo) {
  ScratchDirectory directory;
  MakeOldFile(directory, {OldBulletinRecord(1, "STNA")});
  // A directory in the station file's place: nothing can be created there.
  std::filesystem::create_directory(directory / "BULLSTNS.BTR");
  // The same create is tried on a directory in a second scratch place to learn which status it
  // gives, so the expected screen line does not depend on a fixed number.
  ScratchDirectory probe;
  std::filesystem::create_directory(probe / "BULLSTNS.BTR");
  recordmanager::Status refused =
      recordmanager::CreateFile((probe / "BULLSTNS.BTR").string(), bulletinfixtures::StationFileSpec(), true);
  // Without a real refusal the expected line would carry a success status and the test would prove
  // nothing.
  ASSERT_NE(refused, recordmanager::kSuccess);

  testsupport::ProgramRun run = RunProgram("bullconv", directory.path());

  // The failed create does not stop the program by itself. It goes on to open the station file,
  // and that second failure ends the run before any "Converting" line.
  EXPECT_EQ(run.screen, Lines({"Error creating Other BBS file. - status = " + std::to_string(refused),
                               "Cannot open BULLSTNS.BTR!"}));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadRecords(directory / "BBSBULL.BTR"), (std::vector<Bytes>{OldBulletinRecord(1, "STNA")}));
}

// Had the second run kept the first run's records, both inserts would be refused as duplicates and
// the screens would differ.
TEST(BullconvTest, ASecondRunRebuildsTheStationFileFromScratch) {
  ScratchDirectory directory;
  MakeOldFile(directory, {OldBulletinRecord(1, "STNA"), OldBulletinRecord(2, "STNB")});
  std::string oldBefore = ReadFileBytes(directory / "BBSBULL.BTR");

  testsupport::ProgramRun first = RunProgram("bullconv", directory.path());
  testsupport::ProgramRun second = RunProgram("bullconv", directory.path());

  EXPECT_EQ(second.screen, first.screen);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(ReadRecords(directory / "BULLSTNS.BTR"),
            (std::vector<Bytes>{StationRecord("STNA", 1), StationRecord("STNB", 2)}));
  // Reading in physical order as well shows that the file holds these two records and no leftovers
  // that a key would not reach.
  EXPECT_EQ(ReadRecords(directory / "BULLSTNS.BTR", kPhysicalOrder),
            (std::vector<Bytes>{StationRecord("STNA", 1), StationRecord("STNB", 2)}));
  // The bytes were taken before the first run, so this covers both conversions: the old file is
  // only read.
  EXPECT_EQ(ReadFileBytes(directory / "BBSBULL.BTR"), oldBefore);
}

// The station file has already been created when the first read fails with status 21, so it is
// left empty. The one old record is never delivered, hence no "Converting" line.
TEST(BullconvTest, AnOldKeyLongerThanTheKeyBufferStopsAtTheFirstRead) {
  ScratchDirectory directory;
  // Key 0 over 8 bytes does not fit the 6-byte key buffer.
  bulletinfixtures::MakeFile(directory / "BBSBULL.BTR", bulletinfixtures::CreationSpecBytes(18, 1, {{1, 8, 0x0003, 0}}),
                             {OldBulletinRecord(1, "STNA")});

  testsupport::ProgramRun run = RunProgram("bullconv", directory.path());

  EXPECT_EQ(run.screen, Lines({"BULLSTNS.BTR created.", "ERROR - Status: 21", "Bull File conversion done!"}));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadRecords(directory / "BULLSTNS.BTR"), std::vector<Bytes>{});
}

TEST(BullconvTest, HelpTouchesNothing) {
  ScratchDirectory directory;
  testsupport::ProgramRun run = RunProgram("bullconv", directory.path(), {{"--help"}, "", ""});
  EXPECT_EQ(run.exitCode, 0);
  // An ordinary run in this empty directory would print "Cannot open BBSBULL.BTR!", which does not
  // contain the station file's name, so finding it shows that the help text was written.
  EXPECT_NE(run.screen.find("BULLSTNS.BTR"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

}  // namespace
