// LoadForwardList in process, over the real record manager with chosen
// requests made to fail: the order of its requests, a failed Close, and a
// failed Get Equal taken for a forward name without a record.
#include "bulletins/load_forward_list.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/bulletins_fixtures.h"
#include "tests/support/request_script.h"

namespace bulletins {

using namespace utility;

namespace {

using bulletinfixtures::Bytes;
using bulletinfixtures::ForwardingRecord;
using bulletinfixtures::Lines;
using bulletinfixtures::StationRecord;
using requestscript::Failure;
using requestscript::RecordManagerScript;

// Every test starts with STNA as station 1 and ALL already holding station 3, while the list file
// gives STNA both ALL and NEW. One load therefore takes the update path for ALL and the insert
// path for NEW.
class LoadForwardListTest : public requestscript::InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    bulletinfixtures::MakeFile("BULLSTNS.BTR", bulletinfixtures::StationFileSpec(), {StationRecord("STNA", 1)});
    bulletinfixtures::MakeFile("BULLFWDS.BTR", bulletinfixtures::ForwardingFileSpec(), {ForwardingRecord("ALL", {3})});
    // Binary mode keeps each CR LF exactly as written, since the list's lines end at CR.
    std::ofstream("FWD.LST", std::ios::binary) << "F STNA\r\n$ALL\r\n$NEW\r\n";
    keyboard_ = "FWD.LST\n";
  }
};

TEST_F(LoadForwardListTest, OpensStationsFirstAndClosesForwardingFirst) {
  RecordManagerScript script;
  LoadForwardList();
  EXPECT_EQ(screen_,
            "Enter Forward File Name : FWD.LST\r\n" + Lines({"BBS: STNA  ", "  - Update ALL   ", "  - Added  NEW   "}));
  // Status 4 on the second forwarding Get Equal means key not found: NEW has no record yet, and
  // that leads to the Insert.
  EXPECT_EQ(script.Summary(true),
            (std::vector<std::string>{"Open BULLSTNS.BTR 0", "Open BULLFWDS.BTR 0", "GetEqual BULLSTNS.BTR 0",
                                      "GetEqual BULLFWDS.BTR 0", "Update BULLFWDS.BTR 0", "GetEqual BULLFWDS.BTR 4",
                                      "Insert BULLFWDS.BTR 0", "Close BULLFWDS.BTR 0", "Close BULLSTNS.BTR 0"}));
}

TEST_F(LoadForwardListTest, AFailedCloseOfTheForwardingFileIsReported) {
  RecordManagerScript script;
  script.Fail(Failure(kOpClose, 2).On("BULLFWDS.BTR").Served());
  LoadForwardList();
  EXPECT_EQ(screen_,
            "Enter Forward File Name : FWD.LST\r\n" + Lines({"BBS: STNA  ", "  - Update ALL   ", "  - Added  NEW   ",
                                                             "Error closing BULLFWDS.BTR Status = 2"}));
  // The failed close is only reported; the load still goes on to close the station file.
  EXPECT_EQ(script.Summary().back(), "Close BULLSTNS.BTR");
}

TEST_F(LoadForwardListTest, AnyFailedGetEqualIsTakenForANewForwardName) {
  RecordManagerScript script;
  script.Fail(Failure(kOpGetEqual, 2).On("BULLFWDS.BTR"));
  LoadForwardList();
  // The record is there after all, so the Insert is refused.
  EXPECT_EQ(screen_,
            "Enter Forward File Name : FWD.LST\r\n" +
                Lines({"BBS: STNA  ", "  - Added  ALL   ", "Error adding ALL    Status = 5", "  - Added  NEW   "}));
  // The refused Insert leaves the file as it was, so ALL keeps station 3 and does not gain station
  // 1, even though the screen said it was added. The load then carries on with NEW.
  EXPECT_EQ(bulletinfixtures::ReadRecords("BULLFWDS.BTR"),
            (std::vector<Bytes>{ForwardingRecord("ALL", {3}), ForwardingRecord("NEW", {1})}));
}

TEST_F(LoadForwardListTest, TheListFromTheKeyboardStartsRightAfterTheAnswer) {
  // The empty first line selects the keyboard as the list. Reading must resume exactly at "F
  // STNA": if that line were lost, $NEW would not open a station block and would be skipped.
  keyboard_ = "\r\nF STNA\r\n$NEW\r\n";
  RecordManagerScript script;
  LoadForwardList();
  EXPECT_EQ(screen_, "Enter Forward File Name : \r\n" + Lines({"BBS: STNA  ", "  - Added  NEW   "}));
  // This list does not name ALL, so its record stays unchanged.
  EXPECT_EQ(bulletinfixtures::ReadRecords("BULLFWDS.BTR"),
            (std::vector<Bytes>{ForwardingRecord("ALL", {3}), ForwardingRecord("NEW", {1})}));
}

// At a terminal each typed line is handled at its Enter: what it brings to
// the screen is there before the keyboard is read for the next line.
TEST_F(LoadForwardListTest, ATypedLineIsAnsweredBeforeTheNextIsRead) {
  keyboard_ = "\nF STNA\n$ALL\n$NEW\n---\n";
  UseConsole({.keyboardIsTerminal = true});
  RecordManagerScript script;
  LoadForwardList();
  const std::string prompt = "Enter Forward File Name : ";
  const std::string station = prompt + Lines({"BBS: STNA  "});
  const std::string updated = station + Lines({"  - Update ALL   "});
  const std::string added = updated + Lines({"  - Added  NEW   "});
  // One read for the answer and one for each typed line; the last finds
  // the end of input.
  EXPECT_EQ(console_->screenAtKeyboardReads(),
            (std::vector<std::string>{prompt, prompt, station, updated, added, added}));
  EXPECT_EQ(screen_, added);
}

// Through a pipe written to a byte at a time, the CR LF line ends of a list
// read as they do from a file, though each LF comes in a read after its CR.
TEST_F(LoadForwardListTest, AListPipedInSmallPiecesReadsAsFromAFile) {
  const std::string list = "F STNA\r\n$ALL\r\n---\r\nF STNA\r\n$NEW\r\n";
  for (size_t piece : {1, 2, 3}) {
    SCOPED_TRACE(piece);
    bulletinfixtures::MakeFile("BULLFWDS.BTR", bulletinfixtures::ForwardingFileSpec(), {ForwardingRecord("ALL", {3})});
    screen_.clear();
    keyboard_ = "\r\n" + list;
    UseConsole({.keyboardPiece = piece});
    RecordManagerScript script;
    LoadForwardList();
    EXPECT_EQ(screen_, "Enter Forward File Name : \r\n" +
                           Lines({"BBS: STNA  ", "  - Update ALL   ", "BBS: STNA  ", "  - Added  NEW   "}));
  }
}

// A line typed just before Ctrl-C is loaded: it was handled at its Enter,
// not left waiting for the next key.
TEST_F(LoadForwardListTest, ALineTypedJustBeforeCtrlCIsLoaded) {
  keyboard_ = "\nF STNA\n$NEW\n";
  EXPECT_EXIT(
      {
        UseConsole({.keyboardIsTerminal = true, .ctrlCAfterLastKey = true});
        LoadForwardList();
      },
      testing::ExitedWithCode(255), "");
  EXPECT_EQ(bulletinfixtures::ReadRecords("BULLFWDS.BTR"),
            (std::vector<Bytes>{ForwardingRecord("ALL", {3}), ForwardingRecord("NEW", {1})}));
}

}  // namespace

}  // namespace bulletins
