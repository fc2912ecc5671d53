// The user tools run in this process against the real record manager, with
// chosen requests answered by a scripted status: failures that a real run
// can hardly be made to show (a Close that fails, a read that stops short),
// and the order and shape of every request made.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/record_files.h"
#include "tests/support/request_script.h"
#include "users/convert_user_file.h"
#include "users/old_user_record.h"
#include "users/user_file.h"
#include "users/user_record.h"
#include "utility/creation_spec.h"
#include "utility/operations.h"

namespace users {

using namespace utility;

namespace {

using requestscript::Failure;
using requestscript::Request;

// Fixture for running the conversion in this process. A test makes its files with the helpers,
// sets the failures it wants in script_, runs the tool, and then compares the text in screen_, the
// requests that script_ recorded and the records left in the user file.
class UserToolsScriptedTest : public requestscript::InProcessTest {
 protected:
  // Every request the record manager received.
  const std::vector<Request>& seen() const { return script_.requests(); }

  // `id` must have at least six characters, since six are copied without a length check. The value
  // text has length 1 and the digit 4, so it converts to 4.
  static OldUserRecord OldUser(const char* id) {
    OldUserRecord record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(record.OldUserId, id, 6);
    record.OldValueText[0] = 1;
    record.OldValueText[1] = '4';
    return record;
  }

  // The spec is written out here in numbers: 41-byte records, 1024-byte pages and one key on bytes
  // 1 to 6 with flags 0, so identifiers must be unique.
  static void MakeOldUserFile(const std::vector<OldUserRecord>& records) {
    std::vector<KeySegmentSpec> key = {{1, 6, 0, 0}};
    recordfiles::MakeFile("BBSUSER.BTR", BuildCreationSpec(41, 1024, 1, key).bytes, recordfiles::AsBytes(records));
  }

  static void MakeUserFile(const std::vector<std::string>& ids) {
    std::vector<UserRecord> records;
    for (const std::string& id : ids) {
      UserRecord record{};
      std::memcpy(record.UserId, id.data(), 6);
      records.push_back(record);
    }
    // The tool's own spec is used, so that records the conversion inserts fit the file made here.
    recordfiles::MakeFile("USERFILE.BTR", UserFileCreationSpec().bytes, recordfiles::AsBytes(records));
  }

  // The identifiers stored in USERFILE.BTR, in key order.
  static std::vector<std::string> StoredUsers() {
    std::vector<std::string> users;
    for (const recordfiles::Bytes& record : recordfiles::ReadRecords("USERFILE.BTR"))
      users.emplace_back(record.begin(), record.begin() + 6);
    return users;
  }

  requestscript::RecordManagerScript script_;
};

// Joins the expected lines with CR LF after each, so a test compares the whole screen and an extra
// line fails it too.
std::string Lines(const std::vector<std::string>& lines) {
  std::string screen;
  for (const std::string& line : lines) screen += line + "\r\n";
  return screen;
}

TEST_F(UserToolsScriptedTest, UserconvMakesItsRequestsInOrder) {
  // B goes in before A, so A coming out first shows that the old file is read by key and not by
  // insertion.
  MakeOldUserFile({OldUser("BBBBBB"), OldUser("AAAAAA")});

  ConvertUserFile();

  EXPECT_EQ(screen_,
            Lines({"USERFILE.BTR created ok.", "Converting: AAAAAA", "Converting: BBBBBB", "User Conversion done!"}));
  // The second Get Next meets the end of the file. The list has to match before the code below may
  // index the requests, hence ASSERT. Nothing from MakeOldUserFile is in it: the numbering starts
  // with the conversion's own Open.
  ASSERT_EQ(script_.Operations(), (std::vector<int16_t>{kOpOpen, kOpCreate, kOpOpen, kOpGetFirst, kOpInsert, kOpGetNext,
                                                        kOpInsert, kOpGetNext, kOpClose, kOpClose}));
  // File names are filled with blanks to 14 characters.
  EXPECT_EQ(seen()[0].key, "BBSUSER.BTR   ");
  EXPECT_EQ(seen()[1].key, "USERFILE.BTR  ");
  EXPECT_EQ(seen()[2].key, "USERFILE.BTR  ");
  // The address of a position block tells which file a request was for.
  const uint8_t* oldBlock = seen()[0].positionBlock;
  const uint8_t* newBlock = seen()[2].positionBlock;
  EXPECT_NE(oldBlock, newBlock);
  EXPECT_NE(seen()[1].positionBlock, oldBlock);  // the Create has a block of its own
  EXPECT_NE(seen()[1].positionBlock, newBlock);
  // 16 bytes of header and 16 for the one key segment.
  EXPECT_EQ(seen()[1].dataLength, 32);
  const uint8_t* expectedBlocks[] = {
      oldBlock, seen()[1].positionBlock, newBlock, oldBlock, newBlock, oldBlock, newBlock, oldBlock, newBlock,
      oldBlock};
  // Follows the blocks above: 41 for the old file, 110 for the user file, 32 for the creation
  // spec; the closes carry the record lengths too.
  const uint16_t expectedLengths[] = {41, 32, 110, 41, 110, 41, 110, 41, 110, 41};
  for (size_t i = 0; i < seen().size(); ++i) {
    EXPECT_EQ(seen()[i].positionBlock, expectedBlocks[i]) << "request " << i;
    EXPECT_EQ(seen()[i].dataLength, expectedLengths[i]) << "request " << i;
    EXPECT_EQ(seen()[i].keyNumber, 0) << "request " << i;  // also open mode 0 and Create's replace
  }
  EXPECT_EQ(StoredUsers(), (std::vector<std::string>{"AAAAAA", "BBBBBB"}));
}

// Without an old file no Create is made at all, so a user file stays.
TEST_F(UserToolsScriptedTest, UserconvMakesNoCreateWithoutAnOldFile) {
  ConvertUserFile();

  EXPECT_EQ(screen_, Lines({"Cannot open BBSUSER.BTR!"}));
  EXPECT_EQ(script_.Operations(), std::vector<int16_t>{kOpOpen});
}

TEST_F(UserToolsScriptedTest, UserconvClosesTheOldFileWhenTheUserFileWillNotOpen) {
  MakeOldUserFile({OldUser("AAAAAA")});
  // The old file takes the first Open, so the second one, refused here, is the user file's.
  script_.Fail(Failure(kOpOpen, 85).At(2));

  ConvertUserFile();

  EXPECT_EQ(screen_, Lines({"USERFILE.BTR created ok.", "Cannot open USERFILE.BTR!"}));
  ASSERT_EQ(script_.Operations(), (std::vector<int16_t>{kOpOpen, kOpCreate, kOpOpen, kOpClose}));
  // The user file did not open, so the one Close has to be for the block of the first Open.
  EXPECT_EQ(seen()[3].positionBlock, seen()[0].positionBlock);
  EXPECT_EQ(seen()[3].status, 0);
}

// `failures` are scripted before the run; `screen` and `stored` are what must be shown and what
// must be in the user file after it.
struct FailureCase {
  const char* name;
  std::vector<Failure> failures;
  std::string screen;
  std::vector<std::string> stored;
  bool userFileBefore = false;  // a USERFILE.BTR holding ZZZZZZ already
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class UserconvFailureTest : public UserToolsScriptedTest, public testing::WithParamInterface<FailureCase> {};

// Whatever fails, the conversion ends with its closing line and closes both
// files, the user file first.
TEST_P(UserconvFailureTest, ShowsTheFailureAndClosesBothFiles) {
  MakeOldUserFile({OldUser("AAAAAA"), OldUser("BBBBBB"), OldUser("CCCCCC")});
  if (GetParam().userFileBefore) MakeUserFile({"ZZZZZZ"});
  for (const Failure& failure : GetParam().failures) script_.Fail(failure);

  ConvertUserFile();

  EXPECT_EQ(screen_, GetParam().screen);
  // Guards the indexes below: two Opens, the Create and two Closes have to be there.
  ASSERT_GE(seen().size(), 5u);
  const Request& lastButOne = seen()[seen().size() - 2];
  const Request& last = seen().back();
  EXPECT_EQ(lastButOne.operation, kOpClose);
  EXPECT_EQ(lastButOne.positionBlock, seen()[2].positionBlock);
  EXPECT_EQ(last.operation, kOpClose);
  EXPECT_EQ(last.positionBlock, seen()[0].positionBlock);
  EXPECT_EQ(StoredUsers(), GetParam().stored);
}

// In GetNextStopsShort, Get First reads AAAAAA, the first Get Next BBBBBB, and the second gets
// status 2 instead of CCCCCC, so two users are stored. A failure without At hits the first such
// request: InsertNegative loses AAAAAA and the others go in. The names become test names, so they
// must be unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Failures, UserconvFailureTest,
    testing::Values(
        FailureCase{"GetNextStopsShort",
                    {Failure(kOpGetNext, 2).At(2)},
                    Lines({"USERFILE.BTR created ok.", "Converting: AAAAAA", "Converting: BBBBBB", "ERROR - Status: 2",
                           "User Conversion done!"}),
                    {"AAAAAA", "BBBBBB"}},
        FailureCase{
            "GetNextNegative",
            {Failure(kOpGetNext, -4)},
            Lines({"USERFILE.BTR created ok.", "Converting: AAAAAA", "ERROR - Status: -4", "User Conversion done!"}),
            {"AAAAAA"}},
        FailureCase{"GetFirstFails",
                    {Failure(kOpGetFirst, 2)},
                    Lines({"USERFILE.BTR created ok.", "ERROR - Status: 2", "User Conversion done!"}),
                    {}},
        FailureCase{"InsertRefused",
                    {Failure(kOpInsert, 18).At(2)},
                    Lines({"USERFILE.BTR created ok.", "Converting: AAAAAA", "Converting: BBBBBB",
                           "Error adding BBBBBB Status = 18", "Converting: CCCCCC", "User Conversion done!"}),
                    {"AAAAAA", "CCCCCC"}},
        FailureCase{"InsertNegative",
                    {Failure(kOpInsert, -1)},
                    Lines({"USERFILE.BTR created ok.", "Converting: AAAAAA", "Error adding AAAAAA Status = -1",
                           "Converting: BBBBBB", "Converting: CCCCCC", "User Conversion done!"}),
                    {"BBBBBB", "CCCCCC"}},
        FailureCase{"UserFileCloseFails",
                    {Failure(kOpClose, 18).Served()},
                    Lines({"USERFILE.BTR created ok.", "Converting: AAAAAA", "Converting: BBBBBB", "Converting: CCCCCC",
                           "User Conversion done!", "Error closing USERFILE.BTR Status = 18"}),
                    {"AAAAAA", "BBBBBB", "CCCCCC"}},
        FailureCase{"OldFileCloseFailsQuietly",
                    {Failure(kOpClose, 2).At(2).Served()},
                    Lines({"USERFILE.BTR created ok.", "Converting: AAAAAA", "Converting: BBBBBB", "Converting: CCCCCC",
                           "User Conversion done!"}),
                    {"AAAAAA", "BBBBBB", "CCCCCC"}},
        // The old user file stays as it was; records go into it.
        FailureCase{"CreateRefused",
                    {Failure(kOpCreate, 25)},
                    Lines({"Error creating new user file.", "Converting: AAAAAA", "Converting: BBBBBB",
                           "Converting: CCCCCC", "User Conversion done!"}),
                    {"AAAAAA", "BBBBBB", "CCCCCC", "ZZZZZZ"},
                    true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(UserToolsScriptedTest, UsernewReportsARefusedCreateWithoutItsStatus) {
  // The second Create succeeds over the file that the first one made, since Create replaces.
  CreateUserFile(kUsernewCreateFailure);
  CreateUserFile(kUsernewCreateFailure);
  // Requests made before the failure is set count too: At(3) refuses the third Create.
  script_.Fail(Failure(kOpCreate, -1).At(3));
  CreateUserFile(kUsernewCreateFailure);

  EXPECT_EQ(screen_,
            Lines({"USERFILE.BTR created ok.", "USERFILE.BTR created ok.", "Error creating USERFILE.BTR file."}));
  EXPECT_EQ(script_.Operations(), (std::vector<int16_t>{kOpCreate, kOpCreate, kOpCreate}));
  EXPECT_EQ(seen()[0].key, "USERFILE.BTR  ");
  EXPECT_EQ(seen()[0].dataLength, 32);
}

}  // namespace

}  // namespace users
