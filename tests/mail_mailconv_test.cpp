// mailconv end to end: the screen, byte for byte, every record it converts,
// and an existing mail index kept when there is nothing to convert from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/mail_fixtures.h"
#include "tests/support/program_runner.h"

namespace {

using mailfixtures::Bytes;
using mailfixtures::Lines;
using mailfixtures::MailRecord;
using mailfixtures::OldMailRecord;
using testsupport::ReadFileBytes;
using testsupport::RunProgram;
using testsupport::ScratchDirectory;

// A record with the bytes after its two texts zeroed: those bytes are not
// significant, so comparisons leave them out.
Bytes Significant(Bytes record) {
  // Each text is a length byte followed by its characters, so the title ends at title + 1 +
  // record[title]: a length of 13 leaves 13 characters standing and clears from title + 14 up to
  // the second text. The lengths must fit their fields. A larger one would put the start of the
  // fill past its end, and std::fill would run out of the record. The record comes in by value, so
  // the caller's bytes stay as they were.
  size_t title = mailfixtures::kTitle, string = mailfixtures::kStringA;
  std::fill(record.begin() + static_cast<long>(title + 1 + record[title]), record.begin() + static_cast<long>(string),
            0);
  // The second text is cleared up to kSetA; from there on, every byte counts in a comparison.
  std::fill(record.begin() + static_cast<long>(string + 1 + record[string]),
            record.begin() + static_cast<long>(mailfixtures::kSetA), 0);
  return record;
}

// Keeps the order of the records, so comparing two such lists checks their sequence as well as
// their contents.
std::vector<Bytes> Significant(const std::vector<Bytes>& records) {
  std::vector<Bytes> result;
  for (const Bytes& record : records) result.push_back(Significant(record));
  return result;
}

// The old layout with two 32-byte blank fields let in after WordB, and the
// texts cut to what the new fields hold.
Bytes Converted(const Bytes& old) {
  Bytes record(mailfixtures::kRecordLength, 0);
  // The first 44 bytes keep their place. The two blank fields take 64 bytes, so what stood at 44
  // in the old record lands at 44 + 64 = 108. The old record must be at least 64 bytes shorter
  // than kRecordLength, or the second copy would write past the end.
  std::copy(old.begin(), old.begin() + 44, record.begin());
  std::fill(record.begin() + mailfixtures::kTextA, record.begin() + mailfixtures::kTextB + 32, ' ');
  std::copy(old.begin() + 44, old.end(), record.begin() + 108);
  // Only the length bytes are cut: an old title length of 255 becomes 80, one of 13 stays 13. This
  // has to come before Significant, which relies on lengths that fit and then zeroes the
  // characters beyond them.
  record[mailfixtures::kTitle] = std::min<uint8_t>(old[mailfixtures::kOldTitle], 80);
  record[mailfixtures::kStringA] = std::min<uint8_t>(old[mailfixtures::kOldStringA], 40);
  return Significant(record);
}

// One run together with the old file's bytes from before and after it, so that a test can show the
// conversion left its source unchanged.
struct Conversion {
  testsupport::ProgramRun run;
  std::string oldFileBefore;
  std::string oldFileAfter;
};

Conversion RunMailconv(const ScratchDirectory& directory) {
  Conversion conversion;
  conversion.oldFileBefore = ReadFileBytes(directory / "MAILFILE.BTR");
  conversion.run = RunProgram("mailconv", directory.path());
  conversion.oldFileAfter = ReadFileBytes(directory / "MAILFILE.BTR");
  return conversion;
}

TEST(MailconvTest, ConvertsEveryRecordInKeyOrder) {
  ScratchDirectory directory;
  // Texts of every length the old fields can claim, the header record among
  // them, numbers that only order right unsigned.
  std::vector<Bytes> stored = {OldMailRecord(12, 1, 80, 40, "ID-TWELVE"), OldMailRecord(0, 2, 13, 0),
                               OldMailRecord(40000, 3, 81, 41), OldMailRecord(3, 4, 255, 255, "ID-THREE"),
                               OldMailRecord(32767, 5, 0, 7)};
  // The records go in as 12, 0, 40000, 3, 32767, so neither the screen nor the index can come out
  // sorted just by following the order of storage. Taken as a signed 16-bit number, 40000 would be
  // -25536 and come before 0.
  mailfixtures::MakeFile(directory / "MAILFILE.BTR", mailfixtures::OldMailFileSpec(), stored);

  Conversion conversion = RunMailconv(directory);

  EXPECT_EQ(conversion.run.screen,
            Lines({"MAILINDX.BTR created ok.", "Converting: 0", "Converting: 3", "Converting: 12", "Converting: 32767",
                   "Converting: 40000", "", "MAIL Conversion done!"}));
  EXPECT_EQ(conversion.run.errors, "");
  EXPECT_EQ(conversion.run.exitCode, 0);
  // The indexes 1, 3, 0, 4, 2 pick the stored records numbered 0, 3, 12, 32767 and 40000.
  std::vector<Bytes> inKeyOrder = {Converted(stored[1]), Converted(stored[3]), Converted(stored[0]),
                                   Converted(stored[4]), Converted(stored[2])};
  EXPECT_EQ(Significant(mailfixtures::ReadRecords(directory / "MAILINDX.BTR")), inKeyOrder);
  // Physical order shows the sequence in which the records were inserted, which a read through a
  // key would hide.
  EXPECT_EQ(Significant(mailfixtures::ReadRecords(directory / "MAILINDX.BTR", mailfixtures::kPhysicalOrder)),
            inKeyOrder);
  mailfixtures::ExpectMailIndexLayout(directory / "MAILINDX.BTR");
  EXPECT_EQ(conversion.oldFileAfter, conversion.oldFileBefore);
}

TEST(MailconvTest, AnEmptyOldFileGivesAnEmptyIndexWithoutHeader) {
  ScratchDirectory directory;
  mailfixtures::MakeFile(directory / "MAILFILE.BTR", mailfixtures::OldMailFileSpec(), {});

  Conversion conversion = RunMailconv(directory);

  // Status 9 is the record manager's end of file, met here on the very first read. It is reported
  // as an error, yet the run still finishes with the closing line and exit code 0.
  EXPECT_EQ(conversion.run.screen,
            Lines({"MAILINDX.BTR created ok.", "ERROR - Status: 9", "", "MAIL Conversion done!"}));
  EXPECT_EQ(conversion.run.exitCode, 0);
  EXPECT_TRUE(mailfixtures::ReadRecords(directory / "MAILINDX.BTR").empty());
}

TEST(MailconvTest, AMissingOldFileLeavesAnExistingIndexAlone) {
  ScratchDirectory directory;
  // The index holds two records beforehand, so creating it anew would change its bytes. They
  // survive only if the old file is opened before the index is created.
  mailfixtures::MakeFile(directory / "MAILINDX.BTR", mailfixtures::MailIndexSpec(),
                         {MailRecord(0, 1), MailRecord(4, 2)});
  std::string indexBefore = ReadFileBytes(directory / "MAILINDX.BTR");

  testsupport::ProgramRun run = RunProgram("mailconv", directory.path());

  EXPECT_EQ(run.screen, Lines({"Cannot open MAILFILE.BTR!"}));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFileBytes(directory / "MAILINDX.BTR"), indexBefore);
}

TEST(MailconvTest, AMissingOldFileCreatesNoIndex) {
  ScratchDirectory directory;

  testsupport::ProgramRun run = RunProgram("mailconv", directory.path());

  EXPECT_EQ(run.screen, Lines({"Cannot open MAILFILE.BTR!"}));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(std::filesystem::exists(directory / "MAILINDX.BTR"));
}

// Two old records of one MsgId, and (in an old file that allows it) two of
// one number: the later of each is refused and left out.
TEST(MailconvTest, ARefusedRecordIsReportedAndLeftOut) {
  ScratchDirectory directory;
  // Status 5 is a duplicate key. Record 6 repeats the MsgId of record 4, and the second 8 repeats
  // a number. A refusal does not end the run: 8 is still converted after 6 has failed, and
  // stored[0] and stored[2] remain.
  std::vector<Bytes> stored = {OldMailRecord(4, 1, 5, 5, "SAME-ID"), OldMailRecord(6, 2, 5, 5, "SAME-ID"),
                               OldMailRecord(8, 3, 5, 5), OldMailRecord(8, 4, 5, 5)};
  mailfixtures::MakeFile(directory / "MAILFILE.BTR", mailfixtures::LooseOldMailFileSpec(), stored);

  Conversion conversion = RunMailconv(directory);

  EXPECT_EQ(conversion.run.screen,
            Lines({"MAILINDX.BTR created ok.", "Converting: 4", "Converting: 6", "Error adding 6 Status = 5",
                   "Converting: 8", "Converting: 8", "Error adding 8 Status = 5", "", "MAIL Conversion done!"}));
  EXPECT_EQ(conversion.run.exitCode, 0);
  EXPECT_EQ(Significant(mailfixtures::ReadRecords(directory / "MAILINDX.BTR")),
            (std::vector<Bytes>{Converted(stored[0]), Converted(stored[2])}));
}

TEST(MailconvTest, ASecondRunReplacesTheFirstRunsIndex) {
  ScratchDirectory directory;
  std::vector<Bytes> stored = {OldMailRecord(1, 1, 3, 3, "ONE"), OldMailRecord(2, 2, 3, 3)};
  mailfixtures::MakeFile(directory / "MAILFILE.BTR", mailfixtures::OldMailFileSpec(), stored);

  RunMailconv(directory);
  Conversion second = RunMailconv(directory);

  // Had the first run's records stayed in the index, adding 1 and 2 again would have been refused
  // as duplicates, with "Error adding" lines on the screen.
  EXPECT_EQ(second.run.screen,
            Lines({"MAILINDX.BTR created ok.", "Converting: 1", "Converting: 2", "", "MAIL Conversion done!"}));
  EXPECT_EQ(Significant(mailfixtures::ReadRecords(directory / "MAILINDX.BTR")),
            (std::vector<Bytes>{Converted(stored[0]), Converted(stored[1])}));
}

TEST(MailconvTest, AnIndexThatCannotBeMadeOrOpenedIsReported) {
  ScratchDirectory directory;
  mailfixtures::MakeFile(directory / "MAILFILE.BTR", mailfixtures::OldMailFileSpec(), {OldMailRecord(1, 1, 3, 3)});
  // A directory of the index's name makes both the create and the open fail. The failed create
  // does not stop the program by itself: it still tries the open, and ends there before any
  // "Converting" line.
  std::filesystem::create_directory(directory / "MAILINDX.BTR");

  Conversion conversion = RunMailconv(directory);

  EXPECT_EQ(conversion.run.screen, Lines({"Error creating MAILINDX.BTR", "Cannot open MAILINDX.BTR!"}));
  EXPECT_EQ(conversion.run.exitCode, 0);
  EXPECT_EQ(conversion.oldFileAfter, conversion.oldFileBefore);
}

}  // namespace
