// mailpurge end to end: the screen, byte for byte, the records it copies in
// message-number order, and an old index left as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/mail_fixtures.h"
#include "tests/support/program_runner.h"

namespace {

using mailfixtures::Bytes;
using mailfixtures::Lines;
using mailfixtures::MailRecord;
using testsupport::ReadFileBytes;
using testsupport::RunProgram;
using testsupport::ScratchDirectory;

// Every test here runs mailpurge in a scratch directory and checks its screen and the contents of
// MAILINDX.NEW, which it fills by reading the old index in order of message number. RunMailpurge
// surrounds the run with two reads of MAILINDX.BTR, and most tests compare these to show the old
// file was left alone. No header is built and no next number worked out: record 0 is copied like
// the others and comes first only because its number is lowest.
struct Purge {
  testsupport::ProgramRun run;
  std::string oldFileBefore;
  std::string oldFileAfter;
};

Purge RunMailpurge(const ScratchDirectory& directory) {
  Purge purge;
  // Has to come before the run, as the comparison would otherwise prove nothing.
  purge.oldFileBefore = ReadFileBytes(directory / "MAILINDX.BTR");
  purge.run = RunProgram("mailpurge", directory.path());
  purge.oldFileAfter = ReadFileBytes(directory / "MAILINDX.BTR");
  return purge;
}

TEST(MailpurgeTest, CopiesEveryRecordInUnsignedNumberOrderHeaderFirst) {
  ScratchDirectory directory;
  Bytes header = MailRecord(0, 9);
  // 32767 and 32768 lie on either side of the signed 16-bit limit. A signed comparison would put
  // 32768, 40000 and 65535, as negative numbers, ahead of the header.
  std::vector<Bytes> stored = {
      MailRecord(40000, 1, "ID-BIG"), MailRecord(7, 2),    header, MailRecord(3, 4, "ID-THREE"), MailRecord(32768, 5),
      MailRecord(65535, 6),           MailRecord(32767, 7)};
  mailfixtures::MakeFile(directory / "MAILINDX.BTR", mailfixtures::MailIndexSpec(), stored);

  Purge purge = RunMailpurge(directory);

  EXPECT_EQ(purge.run.screen,
            Lines({"MAILINDX.NEW created ok.", "Copying: 0", "Copying: 3", "Copying: 7", "Copying: 32767",
                   "Copying: 32768", "Copying: 40000", "Copying: 65535", "", "MAIL Purge done!"}));
  EXPECT_EQ(purge.run.errors, "");
  EXPECT_EQ(purge.run.exitCode, 0);
  std::vector<Bytes> inKeyOrder = {header, stored[3], stored[1], stored[6], stored[4], stored[0], stored[5]};
  // Reading by number gives this order however the copies were inserted; it takes the physical
  // read below to show the order of insertion.
  EXPECT_EQ(mailfixtures::ReadRecords(directory / "MAILINDX.NEW"), inKeyOrder);
  // Inserted one by one in that order.
  EXPECT_EQ(mailfixtures::ReadRecords(directory / "MAILINDX.NEW", mailfixtures::kPhysicalOrder), inKeyOrder);
  mailfixtures::ExpectMailIndexLayout(directory / "MAILINDX.NEW");
  EXPECT_EQ(purge.oldFileAfter, purge.oldFileBefore);
}

TEST(MailpurgeTest, AnIndexWithoutHeaderGivesACopyWithoutOne) {
  ScratchDirectory directory;
  std::vector<Bytes> stored = {MailRecord(7, 1), MailRecord(3, 2)};
  mailfixtures::MakeFile(directory / "MAILINDX.BTR", mailfixtures::MailIndexSpec(), stored);

  Purge purge = RunMailpurge(directory);

  // A missing header brings no warning and no extra record.
  EXPECT_EQ(purge.run.screen, Lines({"MAILINDX.NEW created ok.", "Copying: 3", "Copying: 7", "", "MAIL Purge done!"}));
  EXPECT_EQ(mailfixtures::ReadRecords(directory / "MAILINDX.NEW"), (std::vector<Bytes>{stored[1], stored[0]}));
}

TEST(MailpurgeTest, AnEmptyIndexGivesAnEmptyCopy) {
  ScratchDirectory directory;
  mailfixtures::MakeFile(directory / "MAILINDX.BTR", mailfixtures::MailIndexSpec(), {});

  Purge purge = RunMailpurge(directory);

  // Status 9 comes from the very first read. Once a record has been copied, reaching the end
  // prints no status line, as the screens for filled indexes show.
  EXPECT_EQ(purge.run.screen, Lines({"MAILINDX.NEW created ok.", "ERROR - Status: 9", "", "MAIL Purge done!"}));
  EXPECT_EQ(purge.run.exitCode, 0);
  EXPECT_TRUE(mailfixtures::ReadRecords(directory / "MAILINDX.NEW").empty());
  EXPECT_EQ(purge.oldFileAfter, purge.oldFileBefore);
}

TEST(MailpurgeTest, AMissingIndexIsReportedAndNothingIsCopied) {
  ScratchDirectory directory;

  testsupport::ProgramRun run = RunProgram("mailpurge", directory.path());

  // The new file is made before the old one is looked for, so it exists, empty, after this
  // failure.
  EXPECT_EQ(run.screen, Lines({"MAILINDX.NEW created ok.", "Cannot open MAILINDX.BTR!"}));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(mailfixtures::ReadRecords(directory / "MAILINDX.NEW").empty());
}

// An index laxer than the mail index layout can hold two messages of one
// number, or two of one MsgId: the second of each is refused and left out.
TEST(MailpurgeTest, ARefusedRecordIsReportedAndLeftOut) {
  ScratchDirectory directory;
  std::vector<Bytes> stored = {MailRecord(5, 1), MailRecord(5, 2), MailRecord(9, 3, "SAME-ID"),
                               MailRecord(20, 4, "SAME-ID"), MailRecord(11, 5)};
  mailfixtures::MakeFile(directory / "MAILINDX.BTR", mailfixtures::LooseMailIndexSpec(), stored);

  Purge purge = RunMailpurge(directory);

  // Reading by number puts 11 before 20 although it was stored later. Of the two records numbered
  // 5 the one stored first is copied first and kept; of the two with SAME-ID it is 9, the lower
  // number.
  EXPECT_EQ(purge.run.screen,
            Lines({"MAILINDX.NEW created ok.", "Copying: 5", "Copying: 5", "Error adding 5 Status = 5", "Copying: 9",
                   "Copying: 11", "Copying: 20", "Error adding 20 Status = 5", "", "MAIL Purge done!"}));
  EXPECT_EQ(purge.run.exitCode, 0);
  EXPECT_EQ(mailfixtures::ReadRecords(directory / "MAILINDX.NEW"),
            (std::vector<Bytes>{stored[0], stored[2], stored[4]}));
  EXPECT_EQ(purge.oldFileAfter, purge.oldFileBefore);
}

TEST(MailpurgeTest, ReplacesAnEarlierCopy) {
  ScratchDirectory directory;
  std::vector<Bytes> stored = {MailRecord(2, 1)};
  mailfixtures::MakeFile(directory / "MAILINDX.BTR", mailfixtures::MailIndexSpec(), stored);
  // The earlier copy also holds a number 2. Had it been added to and not replaced, the new 2 would
  // be refused as a duplicate and the old 8 would remain.
  mailfixtures::MakeFile(directory / "MAILINDX.NEW", mailfixtures::MailIndexSpec(),
                         {MailRecord(2, 7), MailRecord(8, 8)});

  Purge purge = RunMailpurge(directory);

  EXPECT_EQ(purge.run.screen, Lines({"MAILINDX.NEW created ok.", "Copying: 2", "", "MAIL Purge done!"}));
  EXPECT_EQ(mailfixtures::ReadRecords(directory / "MAILINDX.NEW"), stored);
}

TEST(MailpurgeTest, ANewFileThatCannotBeMadeOrOpenedIsReported) {
  ScratchDirectory directory;
  mailfixtures::MakeFile(directory / "MAILINDX.BTR", mailfixtures::MailIndexSpec(), {MailRecord(1, 1)});
  // A directory of that name makes the create fail and then the open as well, giving both lines.
  std::filesystem::create_directory(directory / "MAILINDX.NEW");

  Purge purge = RunMailpurge(directory);

  EXPECT_EQ(purge.run.screen, Lines({"Error creating MAILINDX.NEW", "Cannot open MAILINDX.NEW!"}));
  EXPECT_EQ(purge.run.exitCode, 0);
  EXPECT_EQ(purge.oldFileAfter, purge.oldFileBefore);
}

TEST(MailpurgeTest, ReadsAnIndexWhoseNameCameInLowerCase) {
  ScratchDirectory directory;
  std::vector<Bytes> stored = {MailRecord(0, 1), MailRecord(6, 2)};
  mailfixtures::MakeFile(directory / "mailindx.btr", mailfixtures::MailIndexSpec(), stored);

  // Runs the program directly because RunMailpurge reads the upper-case name, which a
  // case-sensitive file system would not find here.
  testsupport::ProgramRun run = RunProgram("mailpurge", directory.path());

  EXPECT_EQ(run.screen, Lines({"MAILINDX.NEW created ok.", "Copying: 0", "Copying: 6", "", "MAIL Purge done!"}));
  // The records were stored in number order, 0 then 6, so they compare without reordering.
  EXPECT_EQ(mailfixtures::ReadRecords(directory / "MAILINDX.NEW"), stored);
}

}  // namespace
