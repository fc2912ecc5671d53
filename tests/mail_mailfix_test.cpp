// mailfix end to end: the screen, byte for byte, the records it copies in
// physical order, the header record it builds, and an old index left as it
// was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/mail_fixtures.h"
#include "tests/support/program_runner.h"

namespace {

using mailfixtures::Bytes;
using mailfixtures::Characters;
using mailfixtures::GetWord;
using mailfixtures::Lines;
using mailfixtures::MailRecord;
using testsupport::ReadFileBytes;
using testsupport::RunProgram;
using testsupport::ScratchDirectory;

Bytes HeaderRecordWithNext(uint16_t nextMsgNumber, uint8_t seed) {
  // Message number 0 is what marks a record as the header; the caller chooses only its next number
  // and the seed.
  Bytes header = MailRecord(0, seed);
  mailfixtures::PutWord(header, mailfixtures::kWordD, nextMsgNumber);
  return header;
}

// The header record mailfix builds, field by field; the bytes after the two
// texts are not significant and not looked at.
void ExpectBuiltHeader(const Bytes& record, uint16_t nextMsgNumber) {
  // A wrong size ends this function before the reads at fixed offsets below, but the calling test
  // goes on, since ASSERT returns only from the function it stands in.
  ASSERT_EQ(record.size(), mailfixtures::kRecordLength);
  EXPECT_EQ(GetWord(record, 0), 0);                                 // MsgNumber
  EXPECT_EQ(Characters(record, 2, 12), std::string(12, ' '));       // MsgId
  EXPECT_EQ(Characters(record, 14, 1), " ");                        // CodeA
  EXPECT_EQ(Characters(record, 15, 1), "H");                        // CodeB
  EXPECT_EQ(GetWord(record, 16), 0);                                // WordA
  EXPECT_EQ(Characters(record, 18, 6), " HDR  ");                   // NameA
  // The offsets up to 138 follow on without gaps, so one check can cover neighbouring fields: 24
  // plus 18 bytes ends at 42, where the next word starts.
  EXPECT_EQ(Characters(record, 24, 18), std::string(18, ' '));      // NameB, NameC, NameD
  EXPECT_EQ(GetWord(record, 42), 0);                                // WordB
  EXPECT_EQ(Characters(record, 44, 64), std::string(64, ' '));      // TextA, TextB
  EXPECT_EQ(Characters(record, 108, 6), "      ");                  // NameE
  EXPECT_EQ(GetWord(record, 114), 0);                               // WordC
  EXPECT_EQ(Characters(record, 116, 6), "      ");                  // NameF
  // Built with a count because a plain literal would end at its first zero byte.
  EXPECT_EQ(Characters(record, 122, 16), std::string(16, '\0'));    // LongA to LongD
  EXPECT_EQ(GetWord(record, mailfixtures::kWordD), nextMsgNumber);  // WordD
  // The text is stored behind a length byte: 0x0d is 13, the length of "Header Record", which
  // makes 14 bytes to compare. The escape ends before the H because H is not a hex digit.
  EXPECT_EQ(Characters(record, mailfixtures::kTitle, 14), "\x0dHeader Record");
  // A length byte of zero, so the second text is empty.
  EXPECT_EQ(record[mailfixtures::kStringA], 0);
  EXPECT_EQ(Characters(record, mailfixtures::kSetA, 13), std::string(13, '\0'));
}

// One run of mailfix with the bytes of the old index on either side of it, so that a test can show
// the old file was not touched.
struct Repair {
  testsupport::ProgramRun run;
  std::string oldFileBefore;
  std::string oldFileAfter;
};

// The index must already be in the directory, in the state the test wants, because the first read
// is the baseline for the comparison. The order read, run, read is what gives the two copies their
// meaning.
Repair RunMailfix(const ScratchDirectory& directory) {
  Repair repair;
  repair.oldFileBefore = ReadFileBytes(directory / "MAILINDX.BTR");
  repair.run = RunProgram("mailfix", directory.path());
  repair.oldFileAfter = ReadFileBytes(directory / "MAILINDX.BTR");
  return repair;
}

TEST(MailfixTest, CopiesEveryRecordInPhysicalOrderWithTheHeaderThatCameAcross) {
  ScratchDirectory directory;
  // The header's next number is below the highest message: it is kept as
  // it is, not recalculated.
  std::vector<Bytes> stored = {MailRecord(7, 1, "ID-SEVEN"), HeaderRecordWithNext(30, 2), MailRecord(3, 3),
                               MailRecord(40000, 4, "ID-BIG"), MailRecord(12, 5)};
  // The header sits second and the numbers are out of order, so physical order and key order give
  // different results.
  mailfixtures::MakeFile(directory / "MAILINDX.BTR", mailfixtures::MailIndexSpec(), stored);

  Repair repair = RunMailfix(directory);

  EXPECT_EQ(repair.run.screen, Lines({"MAILINDX.NEW created ok.", "Recovered Msg: 7", "Recovered Msg: 0",
                                      "Recovered Msg: 3", "Recovered Msg: 40000", "Recovered Msg: 12",
                                      "Mail File repair done!", "Note: Next Msg# is 30", ""}));
  EXPECT_EQ(repair.run.errors, "");
  EXPECT_EQ(repair.run.exitCode, 0);
  // Whole records are compared, not just their numbers, so a changed byte or a changed place both
  // fail.
  EXPECT_EQ(mailfixtures::ReadRecords(directory / "MAILINDX.NEW", mailfixtures::kPhysicalOrder), stored);
  // Read without an order argument, the records come by message number: 0, 3, 7, 12, 40000. The
  // number sorts unsigned; as a signed word 40000 would be negative and come first.
  EXPECT_EQ(mailfixtures::ReadRecords(directory / "MAILINDX.NEW"),
            (std::vector<Bytes>{stored[1], stored[2], stored[0], stored[4], stored[3]}));
  mailfixtures::ExpectMailIndexLayout(directory / "MAILINDX.NEW");
  EXPECT_EQ(repair.oldFileAfter, repair.oldFileBefore);
}

TEST(MailfixTest, BuildsTheMissingHeaderFromTheHighestNumberCountedUnsigned) {
  ScratchDirectory directory;
  // 40000 is above 32767, so a signed comparison would take 7 for the highest and give 8 instead
  // of 40001.
  std::vector<Bytes> stored = {MailRecord(7, 1), MailRecord(40000, 2), MailRecord(3, 3)};
  mailfixtures::MakeFile(directory / "MAILINDX.BTR", mailfixtures::MailIndexSpec(), stored);

  Repair repair = RunMailfix(directory);

  EXPECT_EQ(repair.run.screen, Lines({"MAILINDX.NEW created ok.", "Recovered Msg: 7", "Recovered Msg: 40000",
                                      "Recovered Msg: 3", "Warning: Mail Next Msg# was caluculated!",
                                      "Mail File repair done!", "Note: Next Msg# is 40001", ""}));
  EXPECT_EQ(repair.run.exitCode, 0);
  std::vector<Bytes> copied = mailfixtures::ReadRecords(directory / "MAILINDX.NEW", mailfixtures::kPhysicalOrder);
  // Must stop the test when it fails: the range of three and copied[3] below rely on four records.
  ASSERT_EQ(copied.size(), 4u);
  EXPECT_EQ(std::vector<Bytes>(copied.begin(), copied.begin() + 3), stored);
  // The built header is added after the messages are copied, so it is last in physical order.
  ExpectBuiltHeader(copied[3], 40001);
  // Key order puts the header first.
  EXPECT_EQ(mailfixtures::ReadRecords(directory / "MAILINDX.NEW").front(), copied[3]);
  EXPECT_EQ(repair.oldFileAfter, repair.oldFileBefore);
}

TEST(MailfixTest, AnEmptyIndexGetsAHeaderWithNextNumberOne) {
  ScratchDirectory directory;
  mailfixtures::MakeFile(directory / "MAILINDX.BTR", mailfixtures::MailIndexSpec(), {});

  Repair repair = RunMailfix(directory);

  // With nothing to recover there are no "Recovered" lines, and the number after a highest of 0 is
  // 1.
  EXPECT_EQ(repair.run.screen, Lines({"MAILINDX.NEW created ok.", "Warning: Mail Next Msg# was caluculated!",
                                      "Mail File repair done!", "Note: Next Msg# is 1", ""}));
  EXPECT_EQ(repair.run.exitCode, 0);
  std::vector<Bytes> copied = mailfixtures::ReadRecords(directory / "MAILINDX.NEW");
  ASSERT_EQ(copied.size(), 1u);
  ExpectBuiltHeader(copied[0], 1);
  EXPECT_EQ(repair.oldFileAfter, repair.oldFileBefore);
}

TEST(MailfixTest, AfterMessage65535TheNextNumberIsOne) {
  ScratchDirectory directory;
  // 65535 plus 1 does not fit in a 16-bit word and would wrap to 0, the header's own number; the
  // expected next number is therefore 1.
  mailfixtures::MakeFile(directory / "MAILINDX.BTR", mailfixtures::MailIndexSpec(),
                         {MailRecord(65535, 1), MailRecord(4, 2)});

  Repair repair = RunMailfix(directory);

  EXPECT_EQ(repair.run.screen,
            Lines({"MAILINDX.NEW created ok.", "Recovered Msg: 65535", "Recovered Msg: 4",
                   "Warning: Mail Next Msg# was caluculated!", "Mail File repair done!", "Note: Next Msg# is 1", ""}));
  std::vector<Bytes> copied = mailfixtures::ReadRecords(directory / "MAILINDX.NEW");
  ASSERT_EQ(copied.size(), 3u);
  // This read is in key order, so the built header, number 0, is at the front although it was
  // added last.
  ExpectBuiltHeader(copied[0], 1);
}

// After 65535 the next number goes round to 1; when message 1 is still
// there, standard error says so and the screen stays as it always was.
struct NextNumberCase {
  const char* label;
  std::vector<uint16_t> msgNumbers;  // in physical order; 0 is a header record whose next number is 1
  // Kept as text because it is only pasted into the expected screen line.
  const char* nextMsgNumber;
  // True when the next number is 1 and message 1 is in the index; either one alone is not enough.
  bool toldInUse;
};

TEST(MailfixTest, NextNumberOneHeldByMessageOneIsToldOnStandardError) {
  const std::string kInUse =
      "mailfix: Next Msg# is 1, but message 1 exists already; the board will have to skip the numbers still in use\n";
  // The order of 1 and 65535 is varied because the notice must not depend on which is read first.
  // The last two cases each drop one condition: {65535, 2} wraps but has no message 1, and {1,
  // 65534} has message 1 but gives 65535.
  const std::vector<NextNumberCase> cases = {
      {"wrapped onto message 1", {65535, 1}, "1", true},
      {"wrapped onto message 1 read first", {1, 2, 65535}, "1", true},
      {"a header that came across says 1", {0, 65535, 1}, "1", true},
      {"wrapped, message 1 gone", {65535, 2}, "1", false},
      {"message 1 and no wrap", {1, 65534}, "65535", false},
  };
  for (const NextNumberCase& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDirectory directory;
    std::vector<Bytes> stored;
    std::vector<std::string> screen = {"MAILINDX.NEW created ok."};
    for (uint16_t msgNumber : c.msgNumbers) {
      // Seeds count up from 1 within a case, so each record is made with a seed of its own.
      uint8_t seed = static_cast<uint8_t>(stored.size() + 1);
      stored.push_back(msgNumber == 0 ? HeaderRecordWithNext(1, seed) : MailRecord(msgNumber, seed));
      screen.push_back("Recovered Msg: " + std::to_string(msgNumber));
    }
    // Only the first number is looked at, so a case with a header record must list its 0 first.
    const bool headerCameAcross = c.msgNumbers.front() == 0;
    if (!headerCameAcross) screen.push_back("Warning: Mail Next Msg# was caluculated!");
    screen.push_back("Mail File repair done!");
    screen.push_back(std::string("Note: Next Msg# is ") + c.nextMsgNumber);
    screen.push_back("");
    mailfixtures::MakeFile(directory / "MAILINDX.BTR", mailfixtures::MailIndexSpec(), stored);

    Repair repair = RunMailfix(directory);

    EXPECT_EQ(repair.run.screen, Lines(screen));
    EXPECT_EQ(repair.run.errors, c.toldInUse ? kInUse : "");
    EXPECT_EQ(repair.run.exitCode, 0);
    // One record more than was stored when mailfix had to build the header: {65535, 1} gives
    // three, and {0, 65535, 1} stays at three.
    EXPECT_EQ(mailfixtures::ReadRecords(directory / "MAILINDX.NEW").size(), stored.size() + (headerCameAcross ? 0 : 1));
  }
}

TEST(MailfixTest, AMissingIndexIsReportedAndNothingElseIsDone) {
  ScratchDirectory directory;

  // Run directly, not through RunMailfix, as there is no old index to compare before and after.
  testsupport::ProgramRun run = RunProgram("mailfix", directory.path());

  // The new file is made before the old one is opened, so it is left behind, empty and without a
  // header, and the exit code is still 0.
  EXPECT_EQ(run.screen, Lines({"MAILINDX.NEW created ok.", "Cannot open MAILINDX.BTR!"}));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(mailfixtures::ReadRecords(directory / "MAILINDX.NEW").empty());
}

// An index written by something laxer than the mail index layout can hold
// two messages of one number, or two of one MsgId; the later one in
// physical order is refused, and its number still counts.
TEST(MailfixTest, ARefusedRecordIsReportedLeftOutAndCounted) {
  ScratchDirectory directory;
  std::vector<Bytes> stored = {MailRecord(5, 1), MailRecord(5, 2), MailRecord(9, 3, "SAME-ID"),
                               MailRecord(20, 4, "SAME-ID"), MailRecord(11, 5)};
  // The loose layout accepts the repeated number 5 and the repeated SAME-ID; the new file has the
  // strict layout and refuses the second of each.
  mailfixtures::MakeFile(directory / "MAILINDX.BTR", mailfixtures::LooseMailIndexSpec(), stored);

  Repair repair = RunMailfix(directory);

  // A refused record has two lines, since "Recovered" is printed before the add is tried. In
  // "Error adding 5 Status = 5" the first 5 is the message number and the second the status;
  // message 20 gets the same status for its repeated MsgId. The refused 20 is still the highest
  // number seen, so the next is 21, not 12.
  EXPECT_EQ(repair.run.screen,
            Lines({"MAILINDX.NEW created ok.", "Recovered Msg: 5", "Recovered Msg: 5", "Error adding 5 Status = 5",
                   "Recovered Msg: 9", "Recovered Msg: 20", "Error adding 20 Status = 5", "Recovered Msg: 11",
                   "Warning: Mail Next Msg# was caluculated!", "Mail File repair done!", "Note: Next Msg# is 21", ""}));
  EXPECT_EQ(repair.run.exitCode, 0);
  std::vector<Bytes> copied = mailfixtures::ReadRecords(directory / "MAILINDX.NEW", mailfixtures::kPhysicalOrder);
  ASSERT_EQ(copied.size(), 4u);
  EXPECT_EQ(std::vector<Bytes>(copied.begin(), copied.begin() + 3),
            (std::vector<Bytes>{stored[0], stored[2], stored[4]}));
  ExpectBuiltHeader(copied[3], 21);
  EXPECT_EQ(repair.oldFileAfter, repair.oldFileBefore);
}

TEST(MailfixTest, ANewFileThatCannotBeMadeOrOpenedIsReported) {
  ScratchDirectory directory;
  mailfixtures::MakeFile(directory / "MAILINDX.BTR", mailfixtures::MailIndexSpec(), {MailRecord(1, 1)});
  // A directory of that name can be neither replaced by a new file nor opened as one, so both
  // steps fail.
  std::filesystem::create_directory(directory / "MAILINDX.NEW");

  Repair repair = RunMailfix(directory);

  // The failed create does not end the run by itself; the failed open does, before any record is
  // read.
  EXPECT_EQ(repair.run.screen, Lines({"Error creating MAILINDX.NEW", "Cannot open MAILINDX.NEW!"}));
  EXPECT_EQ(repair.run.exitCode, 0);
  EXPECT_EQ(repair.oldFileAfter, repair.oldFileBefore);
}

// Flips one byte inside the stored image of `record`, which must be there
// once, well inside the file.
void DamageRecordImage(const std::filesystem::path& path, const Bytes& record) {
  std::string bytes = ReadFileBytes(path);
  std::string image(record.begin(), record.end());
  size_t at = bytes.find(image);
  ASSERT_NE(at, std::string::npos) << "record image not found in " << path;
  // A second match would leave it unclear which copy is the live record. A failure here returns
  // only to the test, which then runs on with an undamaged file.
  ASSERT_EQ(bytes.find(image, at + 1), std::string::npos);
  // XOR with a nonzero value changes the byte whatever it was. Offset 100 lies in the text fields,
  // past the message number and MsgId in the first 14 bytes, so those stay readable in the image.
  bytes[at + 100] = static_cast<char>(bytes[at + 100] ^ 0x5A);
  testsupport::WriteFileBytes(path, bytes);
}

struct DamageCase {
  const char* name;
  // An index from 0 into the stored list, not a message number: 3 is message 4, and 2 is the
  // header.
  size_t damaged;  // which stored record is damaged
  std::string screen;
  // True only when the damaged record is the header, which mailfix must then replace.
  bool headerBuilt;
};

// GoogleTest finds this by argument type and prints the case's name in its messages instead of the
// raw bytes of the struct.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class MailfixDamageTest : public testing::TestWithParam<DamageCase> {};

TEST_P(MailfixDamageTest, RecoversEveryIntactRecordAndReportsTheDamage) {
  const DamageCase& c = GetParam();
  ScratchDirectory directory;
  std::vector<Bytes> stored = {MailRecord(1, 1), MailRecord(2, 2), HeaderRecordWithNext(77, 3), MailRecord(4, 4),
                               MailRecord(5, 5)};
  mailfixtures::MakeFile(directory / "MAILINDX.BTR", mailfixtures::MailIndexSpec(), stored);
  // Done before RunMailfix takes its baseline, so the final comparison shows that the damaged file
  // is left as it is, not mended in place.
  DamageRecordImage(directory / "MAILINDX.BTR", stored[c.damaged]);

  Repair repair = RunMailfix(directory);

  EXPECT_EQ(repair.run.screen, c.screen);
  EXPECT_EQ(repair.run.exitCode, 0);
  std::vector<Bytes> intact = stored;
  // Taking the damaged record out leaves the expected copies in their physical order.
  intact.erase(intact.begin() + static_cast<long>(c.damaged));
  std::vector<Bytes> copied = mailfixtures::ReadRecords(directory / "MAILINDX.NEW", mailfixtures::kPhysicalOrder);
  // The range below needs at least as many copied records as intact ones, so a short result must
  // stop the test here.
  ASSERT_EQ(copied.size(), intact.size() + (c.headerBuilt ? 1 : 0));
  EXPECT_EQ(std::vector<Bytes>(copied.begin(), copied.begin() + static_cast<long>(intact.size())), intact);
  // Without the header the messages 1, 2, 4 and 5 remain, so the next number is 6 and not the 77
  // that was lost.
  if (c.headerBuilt) ExpectBuiltHeader(copied.back(), 6);
  EXPECT_EQ(repair.oldFileAfter, repair.oldFileBefore);
}

// In each expected screen the error line stands where the damaged record would have been listed,
// and reading goes on after it. The names become part of the test names, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Places, MailfixDamageTest,
    testing::Values(DamageCase{"AMessage", 3,
                               Lines({"MAILINDX.NEW created ok.", "Recovered Msg: 1", "Recovered Msg: 2",
                                      "Recovered Msg: 0", "ERROR - Status: 2", "Recovered Msg: 5",
                                      "Mail File repair done!", "Note: Next Msg# is 77", ""}),
                               false},
                    // Taken for a torn write before the clean Close was marked in the file.
                    DamageCase{"TheLastMessage", 4,
                               Lines({"MAILINDX.NEW created ok.", "Recovered Msg: 1", "Recovered Msg: 2",
                                      "Recovered Msg: 0", "Recovered Msg: 4", "ERROR - Status: 2",
                                      "Mail File repair done!", "Note: Next Msg# is 77", ""}),
                               false},
                    DamageCase{
                        "TheHeader", 2,
                        Lines({"MAILINDX.NEW created ok.", "Recovered Msg: 1", "Recovered Msg: 2", "ERROR - Status: 2",
                               "Recovered Msg: 4", "Recovered Msg: 5", "Warning: Mail Next Msg# was caluculated!",
                               "Mail File repair done!", "Note: Next Msg# is 6", ""}),
                        true}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

}  // namespace
