// userconv end to end: the screen, byte for byte, and every record it writes.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "recordmanager/record_manager.h"
#include "tests/support/program_runner.h"
#include "tests/support/users_fixtures.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::RunProgram;
using testsupport::ScratchDirectory;
using testsupport::WriteFileBytes;
using usersfixtures::Bytes;
using usersfixtures::ConvertedUserBytes;
using usersfixtures::OldUser;

// Builds an old user whose numeric fields depend on `seed`, so that records and fields can be told
// apart in a comparison. Seed 1 gives date1 0x1235, word1 0x0101, word2 0xFFFE and byte 0xA1. The
// identifier needs six characters, blanks included, because OldUserBytes copies six bytes from it.
OldUser User(const std::string& id, uint8_t valueLength, const std::string& value, uint16_t seed) {
  OldUser user;
  user.id = id;
  user.valueLength = valueLength;
  user.valueCharacters = value;
  user.date1 = static_cast<uint16_t>(0x1234 + seed);
  user.time1 = static_cast<uint16_t>(0x5678 + seed);
  user.word1 = static_cast<uint16_t>(0x0101 * seed);
  user.date2 = static_cast<uint16_t>(0x2A21 + seed);
  user.time2 = static_cast<uint16_t>(0x8C40 + seed);
  user.date3 = static_cast<uint16_t>(0x1C5F + seed);
  user.time3 = static_cast<uint16_t>(0xBF7D + seed);
  user.word2 = static_cast<uint16_t>(0xFFFF - seed);
  user.word3 = static_cast<uint16_t>(0x8000 | seed);
  user.textLength = 5;
  user.textCharacters = "Hello";
  user.byte = static_cast<uint8_t>(0xA0 + seed);
  user.filler = 0xEE;  // junk after each text, which must not come across
  return user;
}

// The earlier content of USERFILE.BTR: one full-length record whose identifier and 0x33 filling no
// converted test user has, so a test can tell whether the file was kept or replaced.
std::vector<Bytes> SomeUsers() {
  Bytes one(110, 0x33);
  std::memcpy(one.data(), "OLDONE", 6);
  return {one};
}

// The old users to store, together with the screen and the records that converting them should
// give.
struct Conversion {
  std::vector<OldUser> stored;  // physical order of BBSUSER.BTR
  std::string screen;
  std::vector<Bytes> converted;  // key-0 order of USERFILE.BTR
};

// Stored out of key order, with two users of one identifier (the second is
// refused), an identifier differing from another only in letter case, and
// texts that must be cut.
Conversion MixedConversion() {
  Conversion c;
  OldUser zed = User("ZED   ", 2, "12", 1);
  // The value is a single byte, so the text "-1" is expected as 255.
  OldUser firstAb = User("AB    ", 2, "-1", 2);
  OldUser secondAb = User("AB    ", 1, "7", 3);
  // A leading "$" marks hexadecimal, so "$a" is expected as 10.
  OldUser lowerAb = User("ab    ", 2, "$a", 4);
  lowerAb.textLength = 200;  // more than the field holds: cut to 12
  lowerAb.textCharacters = "ABCDEFGHIJKL";
  // Only two value characters exist in the record, so the expected value is 34 in spite of the
  // length byte 9.
  OldUser mike = User("MIKE  ", 9, "34", 5);  // value length byte above 2
  mike.textLength = 0;
  mike.textCharacters = "";
  c.stored = {zed, firstAb, secondAb, lowerAb, mike};
  // Keys compare by byte value, which puts the lower-case "ab" after "ZED". The name is shown
  // before the insert is tried, so the refused second AB has its own "Converting" line followed by
  // status 5, the status for a duplicate key.
  c.screen =
      "USERFILE.BTR created ok.\r\n"
      "Converting: AB    \r\n"
      "Converting: AB    \r\n"
      "Error adding AB     Status = 5\r\n"
      "Converting: MIKE  \r\n"
      "Converting: ZED   \r\n"
      "Converting: ab    \r\n"
      "User Conversion done!\r\n";
  // Four records from five users: the second AB, with value 7, is absent, and the first one keeps
  // its place.
  c.converted = {ConvertedUserBytes(firstAb, 255), ConvertedUserBytes(mike, 34), ConvertedUserBytes(zed, 12),
                 ConvertedUserBytes(lowerAb, 10)};
  return c;
}

TEST(UserconvTest, ConvertsEveryUserInKeyOrder) {
  ScratchDirectory directory;
  Conversion expected = MixedConversion();
  usersfixtures::MakeOldUserFile(directory.path(), expected.stored);
  // Read before the run, so that the last check can show the old file unchanged byte for byte.
  std::string oldFile = ReadFileBytes(directory / "BBSUSER.BTR");

  testsupport::ProgramRun run = RunProgram("userconv", directory.path());

  EXPECT_EQ(run.screen, expected.screen);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(usersfixtures::ReadRecords(directory / "USERFILE.BTR"), expected.converted);
  // Inserted one by one in the old file's key order.
  EXPECT_EQ(usersfixtures::ReadRecords(directory / "USERFILE.BTR", usersfixtures::kPhysicalOrder), expected.converted);
  EXPECT_EQ(ReadFileBytes(directory / "BBSUSER.BTR"), oldFile);
}

// Checks the stamp against literal bytes, independently of the layout in ConvertedUserBytes. The
// old record holds the date before the time; the new one holds the time 0x5678 at offset 7 as 78
// 56, then the date 0x1234 as 34 12.
TEST(UserconvTest, TheStampHoldsTheTimeWordFirst) {
  ScratchDirectory directory;
  OldUser user = User("STAMP ", 2, "12", 0);
  user.date1 = 0x1234;
  user.time1 = 0x5678;
  usersfixtures::MakeOldUserFile(directory.path(), {user});

  RunProgram("userconv", directory.path());

  std::vector<Bytes> records = usersfixtures::ReadRecords(directory / "USERFILE.BTR");
  // Stops the test here when no record was written, since records[0] would not exist.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Bytes(records[0].begin() + 7, records[0].begin() + 11), (Bytes{0x78, 0x56, 0x34, 0x12}));
}

// The file starts with OLDONE and must end with NEWONE alone: the old content is dropped, not
// added to.
TEST(UserconvTest, ReplacesAnExistingUserFile) {
  ScratchDirectory directory;
  OldUser user = User("NEWONE", 1, "5", 6);
  usersfixtures::MakeOldUserFile(directory.path(), {user});
  usersfixtures::MakeFile(directory / "USERFILE.BTR", usersfixtures::UserFileSpec(), SomeUsers());

  testsupport::ProgramRun run = RunProgram("userconv", directory.path());

  EXPECT_EQ(run.screen,
            "USERFILE.BTR created ok.\r\n"
            "Converting: NEWONE\r\n"
            "User Conversion done!\r\n");
  EXPECT_EQ(usersfixtures::ReadRecords(directory / "USERFILE.BTR"), (std::vector<Bytes>{ConvertedUserBytes(user, 5)}));
}

TEST(UserconvTest, AnEmptyOldFileConvertsNothing) {
  ScratchDirectory directory;
  usersfixtures::MakeOldUserFile(directory.path(), {});

  testsupport::ProgramRun run = RunProgram("userconv", directory.path());

  // Status 9 is the record manager's end of file, met at the very first read. The run still
  // creates the user file, prints its closing line and exits with 0.
  EXPECT_EQ(run.screen,
            "USERFILE.BTR created ok.\r\n"
            "ERROR - Status: 9\r\n"
            "User Conversion done!\r\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(usersfixtures::ReadRecords(directory / "USERFILE.BTR").empty());
}

// A BBSUSER.BTR that is missing, not a record-manager file, or held open
// elsewhere: the existing user file must come through untouched.
struct UnopenableOldFile {
  // Also used as the suffix of the test's name, so it must be unique and hold only letters, digits
  // or underscores.
  const char* name;
  // Puts the old file into the scratch directory before the program runs. A plain function pointer
  // is enough because the lambdas capture nothing.
  void (*prepare)(const ScratchDirectory&);
};

// The case of a file held open has a test of its own further down, since its handle must stay open
// during the run.
const UnopenableOldFile kUnopenableOldFiles[] = {
    {"Missing", [](const ScratchDirectory&) {}},
    {"NotARecordManagerFile",
     [](const ScratchDirectory& d) { WriteFileBytes(d / "BBSUSER.BTR", std::string(2048, 'x')); }},
    {"Empty", [](const ScratchDirectory& d) { WriteFileBytes(d / "BBSUSER.BTR", ""); }},
};

// googletest finds this by argument-dependent lookup and shows the case's name instead of the
// bytes of the struct.
void PrintTo(const UnopenableOldFile& file, std::ostream* os) { *os << file.name; }

class UserconvUnopenableTest : public testing::TestWithParam<UnopenableOldFile> {};

TEST_P(UserconvUnopenableTest, LeavesTheUserFileAlone) {
  ScratchDirectory directory;
  usersfixtures::MakeFile(directory / "USERFILE.BTR", usersfixtures::UserFileSpec(), SomeUsers());
  std::string before = ReadFileBytes(directory / "USERFILE.BTR");
  GetParam().prepare(directory);

  testsupport::ProgramRun run = RunProgram("userconv", directory.path());

  // This is the whole output: without a "created ok" line before it, the old file is seen to be
  // tried before the user file is replaced.
  EXPECT_EQ(run.screen, "Cannot open BBSUSER.BTR!\r\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFileBytes(directory / "USERFILE.BTR"), before);
}

INSTANTIATE_TEST_SUITE_P(OldFiles, UserconvUnopenableTest, testing::ValuesIn(kUnopenableOldFiles),
                         [](const testing::TestParamInfo<UnopenableOldFile>& info) { return info.param.name; });

TEST(UserconvTest, AnOldFileHeldOpenElsewhereIsNotConverted) {
  ScratchDirectory directory;
  usersfixtures::MakeOldUserFile(directory.path(), {User("HELD  ", 1, "1", 7)});
  usersfixtures::MakeFile(directory / "USERFILE.BTR", usersfixtures::UserFileSpec(), SomeUsers());
  // Held alone, as an accelerated open holds it.
  std::unique_ptr<recordmanager::RecordFile> held;
  // An ASSERT, because without the hold the program could open the file and the run would test
  // something else.
  ASSERT_EQ(recordmanager::OpenFile((directory / "BBSUSER.BTR").string(), recordmanager::kOpenAccelerated, held),
            recordmanager::kSuccess);

  testsupport::ProgramRun run = RunProgram("userconv", directory.path());

  EXPECT_EQ(run.screen, "Cannot open BBSUSER.BTR!\r\n");
  ASSERT_EQ(held->Close(), recordmanager::kSuccess);
  // The user file still has its earlier record, so the refusal came before any Create.
  EXPECT_EQ(usersfixtures::ReadRecords(directory / "USERFILE.BTR"), SomeUsers());
}

// With the user file held open elsewhere both its Create and its Open are
// refused; the old file is closed again and nothing is converted.
TEST(UserconvTest, AUserFileHeldOpenElsewhereIsReportedTwice) {
  ScratchDirectory directory;
  usersfixtures::MakeOldUserFile(directory.path(), {User("HELD  ", 1, "1", 7)});
  usersfixtures::MakeFile(directory / "USERFILE.BTR", usersfixtures::UserFileSpec(), SomeUsers());
  {
    // Scoped to this block so that the hold is over before ReadRecords opens the same file below.
    std::unique_ptr<recordmanager::RecordFile> held;
    ASSERT_EQ(recordmanager::OpenFile((directory / "USERFILE.BTR").string(), recordmanager::kOpenAccelerated, held),
              recordmanager::kSuccess);
    testsupport::ProgramRun run = RunProgram("userconv", directory.path());
    EXPECT_EQ(run.screen,
              "Error creating new user file.\r\n"
              "Cannot open USERFILE.BTR!\r\n");
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(held->Close(), recordmanager::kSuccess);
  }
  EXPECT_EQ(usersfixtures::ReadRecords(directory / "USERFILE.BTR"), SomeUsers());
}

// An old file whose key 0 is longer than the 6-byte key buffer cannot be
// read by key; the refusal is shown with its status.
TEST(UserconvTest, AnOldKeyTooLongForTheKeyBufferIsReported) {
  ScratchDirectory directory;
  // The key covers bytes 1 to 8 of the record: the six of the identifier, then the value's length
  // byte and first character. The record itself keeps the usual 41-byte layout.
  usersfixtures::MakeFile(directory / "BBSUSER.BTR", usersfixtures::CreationSpecBytes(41, {{1, 8, 0, 0}}),
                          {usersfixtures::OldUserBytes(User("LONGKY", 1, "1", 8))});

  testsupport::ProgramRun run = RunProgram("userconv", directory.path());

  // Status 21 says that the key buffer is too short. The user file has been created by then, so it
  // is left behind empty.
  EXPECT_EQ(run.screen,
            "USERFILE.BTR created ok.\r\n"
            "ERROR - Status: 21\r\n"
            "User Conversion done!\r\n");
  EXPECT_TRUE(usersfixtures::ReadRecords(directory / "USERFILE.BTR").empty());
}

// Asking for help exits with 0 and an unknown option with 2. The user file is compared once, after
// both runs, so a change made by either would show.
TEST(UserconvTest, AnyArgumentLeavesTheFilesAlone) {
  ScratchDirectory directory;
  usersfixtures::MakeOldUserFile(directory.path(), {User("ARGS  ", 1, "1", 9)});
  usersfixtures::MakeFile(directory / "USERFILE.BTR", usersfixtures::UserFileSpec(), SomeUsers());
  std::string before = ReadFileBytes(directory / "USERFILE.BTR");

  testsupport::ProgramRun help = RunProgram("userconv", directory.path(), {{"--help"}, "", ""});
  EXPECT_EQ(help.exitCode, 0);
  // Looks only for the file's name, so the help text can be reworded without breaking the test;
  // the full screen is printed on failure.
  EXPECT_NE(help.screen.find("BBSUSER.BTR"), std::string::npos) << help.screen;
  testsupport::ProgramRun stray = RunProgram("userconv", directory.path(), {{"-x"}, "", ""});
  EXPECT_EQ(stray.exitCode, 2);

  EXPECT_EQ(ReadFileBytes(directory / "USERFILE.BTR"), before);
}

}  // namespace
