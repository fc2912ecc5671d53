// The mail tools run in this process against the real record manager, with
// chosen requests answered by a scripted status instead: failures that a
// real run can hardly be made to show (a Close that fails, a read that stops
// short, a damaged place that never moves on).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mail/convert_mail_file.h"
#include "mail/mail_index_file.h"
#include "mail/mail_index_record.h"
#include "mail/old_mail_record.h"
#include "mail/purge_mail_index.h"
#include "mail/repair_mail_index.h"
#include "tests/support/record_files.h"
#include "tests/support/request_script.h"
#include "utility/operations.h"
#include "utility/record_fields.h"

namespace mail {

using namespace utility;

namespace {

using requestscript::Failure;
using requestscript::kForever;

// Each test makes the input files, scripts the statuses of chosen requests, runs one tool's
// procedure and compares the whole screen text, and often the number of records left, with what is
// expected. Scripted failures are placed per operation, counted from 1: `At(2)` on a Close means
// the second Close, and `Times` is how many in a row fail.
class MailToolsScriptedTest : public requestscript::InProcessTest {
 protected:
  // Every request the record manager received.
  const std::vector<requestscript::Request>& seen() const { return script_.requests(); }

  // Fills the record with a letter chosen by the number, then sets the parts that need a proper
  // value: message 2 is all 'C' except for its number, a blank MsgId, which stays out of key 1,
  // and two length bytes within their texts' limits.
  static MailIndexRecord Message(uint16_t msgNumber) {
    MailIndexRecord record;
    std::memset(&record, 0x41 + msgNumber % 26, sizeof record);
    StoreWord(record.MsgNumber, msgNumber);
    FillBlanks(record.MsgId);
    record.Title[0] = 5;
    record.StringA[0] = 5;
    return record;
  }

  // Lower-case letters tell old records from index records: old message 1 is filled with 'b',
  // index message 1 with 'B'.
  static OldMailRecord OldMessage(uint16_t msgNumber) {
    OldMailRecord record;
    std::memset(&record, 0x61 + msgNumber % 26, sizeof record);
    StoreWord(record.MsgNumber, msgNumber);
    FillBlanks(record.MsgId);
    record.Title[0] = 5;
    record.StringA[0] = 5;
    return record;
  }

  template <typename Record>
  static void MakeFile(const char* name, std::span<const uint8_t> spec, const std::vector<Record>& records) {
    recordfiles::MakeFile(name, spec, recordfiles::AsBytes(records));
  }

  static void MakeMailIndex(const std::vector<MailIndexRecord>& records) {
    MakeFile("MAILINDX.BTR", MailIndexCreationSpec().bytes, records);
  }

  // The message number is the only key here, and key 0 is the order in which mailconv reads.
  static void MakeOldMailFile(const std::vector<OldMailRecord>& records) {
    std::vector<KeySegmentSpec> key = {{1, 2, kKeyBinary, 0}};
    MakeFile("MAILFILE.BTR", BuildCreationSpec(kOldMailRecordLength, 1024, 1, key).bytes, records);
  }

  // Counting in physical order does not depend on any key.
  static size_t RecordCount(const char* name) {
    return recordfiles::ReadRecords(name, recordfiles::kPhysicalOrder).size();
  }

  // Files made during set-up leave no requests in its log, so positions and counts start with the
  // tool's own first request.
  requestscript::RecordManagerScript script_;
};

// Builds the expected screen text, each line ended by CR LF; an empty string gives a blank line.
std::string Lines(const std::vector<std::string>& lines) {
  std::string screen;
  for (const std::string& line : lines) screen += line + "\r\n";
  return screen;
}

TEST_F(MailToolsScriptedTest, MailfixReportsAFailedCloseOfTheNewFileOnly) {
  MakeMailIndex({Message(0), Message(2)});
  // The new file is closed first, so this failure is the one that gets a line.
  script_.Fail(Failure(kOpClose, 18));

  RepairMailIndex();

  // Message 0 comes across as the header record, so none is built and no warning appears. The next
  // number is the one it holds: two fill bytes 0x41, or 16705.
  EXPECT_EQ(screen_,
            Lines({"MAILINDX.NEW created ok.", "Recovered Msg: 0", "Recovered Msg: 2", "Mail File repair done!",
                   "Note: Next Msg# is " + std::to_string(LoadWord(Message(0).WordD)), "",
                   "Error closing MAILINDX.NEW Status = 18"}));
}

TEST_F(MailToolsScriptedTest, MailfixKeepsQuietAboutAFailedCloseOfTheOldFile) {
  MakeMailIndex({Message(1)});
  script_.Fail(Failure(kOpClose, 2).At(2));

  RepairMailIndex();

  // With no message 0 in the input, the next number comes from the highest message recovered: 1
  // gives 2.
  EXPECT_EQ(screen_, Lines({"MAILINDX.NEW created ok.", "Recovered Msg: 1", "Warning: Mail Next Msg# was caluculated!",
                            "Mail File repair done!", "Note: Next Msg# is 2", ""}));
}

TEST_F(MailToolsScriptedTest, MailfixReportsARefusedHeaderRecord) {
  MakeMailIndex({Message(4)});
  // Inserts: message 4, then the built header.
  script_.Fail(Failure(kOpInsert, 18).At(2));

  RepairMailIndex();

  EXPECT_EQ(screen_, Lines({"MAILINDX.NEW created ok.", "Recovered Msg: 4", "Warning: Mail Next Msg# was caluculated!",
                            "Error adding 0 Status = 18", "Mail File repair done!", "Note: Next Msg# is 5", ""}));
  // Only message 4 got in; the next number is still shown although no header record holds it.
  EXPECT_EQ(RecordCount("MAILINDX.NEW"), 1u);
}

// A failed step delivers nothing: the buffer still holds the record before,
// which is neither shown nor inserted again.
TEST_F(MailToolsScriptedTest, MailfixReportsAFailedStepAndGoesOn) {
  MakeMailIndex({Message(1), Message(2)});
  // Step 1 delivers message 1, steps 2 to 4 fail and step 5 delivers message 2: a scripted failure
  // does not move the position in the file.
  script_.Fail(Failure(kOpStepNext, 2).At(2).Times(3));

  RepairMailIndex();

  EXPECT_EQ(screen_, Lines({"MAILINDX.NEW created ok.", "Recovered Msg: 1", "ERROR - Status: 2", "ERROR - Status: 2",
                            "ERROR - Status: 2", "Recovered Msg: 2", "Warning: Mail Next Msg# was caluculated!",
                            "Mail File repair done!", "Note: Next Msg# is 3", ""}));
  // Messages 1 and 2 and the built header.
  EXPECT_EQ(RecordCount("MAILINDX.NEW"), 3u);
}

// A delivered record starts the count of failures again: nine in a row are survived, and after
// message 2 it takes ten more to end the walk.
TEST_F(MailToolsScriptedTest, MailfixGivesUpAfterTenFailedStepsInARow) {
  MakeMailIndex({Message(1), Message(2), Message(3)});
  // Nine failures, a record, then a place that never moves on.
  script_.Fail(Failure(kOpStepNext, 2).At(2).Times(9));
  script_.Fail(Failure(kOpStepNext, -3).At(12).Times(kForever));

  RepairMailIndex();

  std::vector<std::string> lines = {"MAILINDX.NEW created ok.", "Recovered Msg: 1"};
  for (int i = 0; i < 9; ++i) lines.push_back("ERROR - Status: 2");
  lines.push_back("Recovered Msg: 2");
  for (int i = 0; i < 10; ++i) lines.push_back("ERROR - Status: -3");
  for (const char* line :
       {"Warning: Mail Next Msg# was caluculated!", "Mail File repair done!", "Note: Next Msg# is 3", ""})
    lines.push_back(line);
  EXPECT_EQ(screen_, Lines(lines));
  // One step for message 1, nine failures, one step for message 2 and ten failures make 21.
  EXPECT_EQ(script_.Count(kOpStepNext), 21);
  // Message 3 is never reached, so these are messages 1 and 2 and the built header.
  EXPECT_EQ(RecordCount("MAILINDX.NEW"), 3u);
}

// One tool's run in which the second Open fails, with the screen text and the exact order of
// requests expected.
struct SecondOpenCase {
  const char* name;
  void (*work)();
  // True when the tool reads MAILFILE.BTR, false when it reads MAILINDX.BTR.
  bool oldMailFile;
  std::string screen;
  std::vector<int16_t> operations;
};

// gtest finds this by argument-dependent lookup and uses it to show a case by its name in failure
// messages.
void PrintTo(const SecondOpenCase& c, std::ostream* os) { *os << c.name; }

class SecondOpenTest : public MailToolsScriptedTest, public testing::WithParamInterface<SecondOpenCase> {};

// The file opened first is closed again before the procedure gives up.
TEST_P(SecondOpenTest, ClosesTheFileOpenedFirst) {
  const SecondOpenCase& c = GetParam();
  if (c.oldMailFile) {
    MakeOldMailFile({OldMessage(1)});
  } else {
    MakeMailIndex({Message(1)});
  }
  // The second Open is that of the output file, after the input file has been opened.
  script_.Fail(Failure(kOpOpen, 85).At(2));

  c.work();

  EXPECT_EQ(screen_, c.screen);
  // Stops the test if the order differs, because the indexes into `seen` below rely on these four
  // requests.
  ASSERT_EQ(script_.Operations(), c.operations);
  // Both Opens were made with their own position block; the Close goes to
  // the first one's.
  const uint8_t* first = c.oldMailFile ? seen()[0].positionBlock : seen()[1].positionBlock;
  // Mailconv opens its input before the Create, so its first Open is request 0; for the other two
  // it is request 1. In all three, request 2 is the failed Open and request 3 the Close.
  EXPECT_NE(seen()[2].positionBlock, first);
  EXPECT_EQ(seen()[3].positionBlock, first);
}

// The case's name becomes part of the test's name, so it has to be unique and hold no blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Procedures, SecondOpenTest,
    testing::Values(SecondOpenCase{"Mailfix",
                                   RepairMailIndex,
                                   false,
                                   Lines({"MAILINDX.NEW created ok.", "Cannot open MAILINDX.NEW!"}),
                                   {kOpCreate, kOpOpen, kOpOpen, kOpClose}},
                    SecondOpenCase{"Mailpurge",
                                   PurgeMailIndex,
                                   false,
                                   Lines({"MAILINDX.NEW created ok.", "Cannot open MAILINDX.NEW!"}),
                                   {kOpCreate, kOpOpen, kOpOpen, kOpClose}},
                    SecondOpenCase{"Mailconv",
                                   ConvertMailFile,
                                   true,
                                   Lines({"MAILINDX.BTR created ok.", "Cannot open MAILINDX.BTR!"}),
                                   {kOpOpen, kOpCreate, kOpOpen, kOpClose}}),
    [](const testing::TestParamInfo<SecondOpenCase>& info) { return std::string(info.param.name); });

TEST_F(MailToolsScriptedTest, MailpurgeReportsAReadThatStopsShort) {
  MakeMailIndex({Message(1), Message(2), Message(3)});
  // Message 1 comes from Get First and message 2 from the first Get Next, so failing the second
  // one stops the copy before message 3.
  script_.Fail(Failure(kOpGetNext, 2).At(2));

  PurgeMailIndex();

  EXPECT_EQ(screen_, Lines({"MAILINDX.NEW created ok.", "Copying: 1", "Copying: 2", "ERROR - Status: 2", "",
                            "MAIL Purge done!"}));
  EXPECT_EQ(RecordCount("MAILINDX.NEW"), 2u);
}

TEST_F(MailToolsScriptedTest, MailpurgeReportsAFailedFirstReadOnce) {
  MakeMailIndex({Message(1)});
  script_.Fail(Failure(kOpGetFirst, 2));

  PurgeMailIndex();

  // The failed read gets a single line, and the closing text still follows.
  EXPECT_EQ(screen_, Lines({"MAILINDX.NEW created ok.", "ERROR - Status: 2", "", "MAIL Purge done!"}));
  // Both files are closed even though nothing was copied.
  EXPECT_EQ(script_.Count(kOpClose), 2);
}

TEST_F(MailToolsScriptedTest, MailpurgeReportsAFailedCloseOfTheNewFileOnly) {
  MakeMailIndex({Message(1)});
  // Both Closes fail, yet only the first, the new file's, is reported.
  script_.Fail(Failure(kOpClose, 18));
  script_.Fail(Failure(kOpClose, 2).At(2));

  PurgeMailIndex();

  EXPECT_EQ(screen_, Lines({"MAILINDX.NEW created ok.", "Copying: 1", "", "MAIL Purge done!",
                            "Error closing MAILINDX.NEW Status = 18"}));
}

TEST_F(MailToolsScriptedTest, MailconvReportsAReadThatStopsShort) {
  MakeOldMailFile({OldMessage(1), OldMessage(2)});
  // Message 1 has already come from Get First, so the walk ends with message 2 left behind.
  script_.Fail(Failure(kOpGetNext, -2));

  ConvertMailFile();

  EXPECT_EQ(screen_,
            Lines({"MAILINDX.BTR created ok.", "Converting: 1", "ERROR - Status: -2", "", "MAIL Conversion done!"}));
  EXPECT_EQ(RecordCount("MAILINDX.BTR"), 1u);
}

TEST_F(MailToolsScriptedTest, MailconvReportsAFailedCloseOfTheIndexOnly) {
  MakeOldMailFile({OldMessage(1)});
  // ConvertMailFile closes the index first and drops the status of the old file's Close, so the
  // second failure leaves no line.
  script_.Fail(Failure(kOpClose, 18));
  script_.Fail(Failure(kOpClose, 2).At(2));

  ConvertMailFile();

  EXPECT_EQ(screen_, Lines({"MAILINDX.BTR created ok.", "Converting: 1", "", "MAIL Conversion done!",
                            "Error closing MAILINDX.BTR Status = 18"}));
}

// A Create that fails leaves the earlier file of that name; the work goes on
// with it, and what it already holds refuses its twins.
TEST_F(MailToolsScriptedTest, MailfixGoesOnIntoASurvivingNewFile) {
  MakeMailIndex({Message(3), Message(5)});
  MakeFile("MAILINDX.NEW", MailIndexCreationSpec().bytes, std::vector<MailIndexRecord>{Message(5)});
  script_.Fail(Failure(kOpCreate, 25));

  RepairMailIndex();

  // Message 5 is already in the new file and is refused with status 5, but it still counts towards
  // the next number, 6.
  EXPECT_EQ(screen_,
            Lines({"Error creating MAILINDX.NEW", "Recovered Msg: 3", "Recovered Msg: 5", "Error adding 5 Status = 5",
                   "Warning: Mail Next Msg# was caluculated!", "Mail File repair done!", "Note: Next Msg# is 6", ""}));
  // The surviving message 5, the recovered message 3 and the built header.
  EXPECT_EQ(RecordCount("MAILINDX.NEW"), 3u);
}

TEST_F(MailToolsScriptedTest, MailpurgeGoesOnIntoASurvivingNewFile) {
  MakeMailIndex({Message(3), Message(5)});
  MakeFile("MAILINDX.NEW", MailIndexCreationSpec().bytes, std::vector<MailIndexRecord>{Message(3)});
  script_.Fail(Failure(kOpCreate, 25));

  PurgeMailIndex();

  // The refusal of message 3 does not stop the copy: message 5 follows.
  EXPECT_EQ(screen_, Lines({"Error creating MAILINDX.NEW", "Copying: 3", "Error adding 3 Status = 5", "Copying: 5", "",
                            "MAIL Purge done!"}));
  EXPECT_EQ(RecordCount("MAILINDX.NEW"), 2u);
}

TEST_F(MailToolsScriptedTest, MailconvGoesOnIntoASurvivingIndex) {
  MakeOldMailFile({OldMessage(3), OldMessage(5)});
  MakeMailIndex({Message(5), Message(9)});
  script_.Fail(Failure(kOpCreate, 25));

  ConvertMailFile();

  EXPECT_EQ(screen_, Lines({"Error creating MAILINDX.BTR", "Converting: 3", "Converting: 5",
                            "Error adding 5 Status = 5", "", "MAIL Conversion done!"}));
  // Messages 5 and 9 were there before and message 3 is added. Message 9 stays although the old
  // file has no such record.
  EXPECT_EQ(RecordCount("MAILINDX.BTR"), 3u);
}

// The old file is opened before the Create, so a missing one leaves the
// index as it was and makes no Create request at all.
TEST_F(MailToolsScriptedTest, MailconvMakesNoCreateWithoutAnOldFile) {
  ConvertMailFile();

  EXPECT_EQ(screen_, Lines({"Cannot open MAILFILE.BTR!"}));
  // There is no Close either, since the only Open failed.
  EXPECT_EQ(script_.Operations(), std::vector<int16_t>{kOpOpen});
}

}  // namespace

}  // namespace mail
