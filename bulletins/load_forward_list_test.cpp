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

class LoadForwardListTest : public requestscript::InProcessTest {
 protected:
  void SetUp() override {
    InProcessTest::SetUp();
    bulletinfixtures::MakeFile("BULLSTNS.BTR", bulletinfixtures::StationFileSpec(), {StationRecord("STNA", 1)});
    bulletinfixtures::MakeFile("BULLFWDS.BTR", bulletinfixtures::ForwardingFileSpec(), {ForwardingRecord("ALL", {3})});
    std::ofstream("FWD.LST", std::ios::binary) << "F STNA\r\n$ALL\r\n$NEW\r\n";
    keyboard_ = "FWD.LST\n";
  }
};

TEST_F(LoadForwardListTest, OpensStationsFirstAndClosesForwardingFirst) {
  RecordManagerScript script;
  LoadForwardList();
  EXPECT_EQ(screen_,
            "Enter Forward File Name : FWD.LST\r\n" + Lines({"BBS: STNA  ", "  - Update ALL   ", "  - Added  NEW   "}));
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
  EXPECT_EQ(bulletinfixtures::ReadRecords("BULLFWDS.BTR"),
            (std::vector<Bytes>{ForwardingRecord("ALL", {3}), ForwardingRecord("NEW", {1})}));
}

TEST_F(LoadForwardListTest, TheListFromTheKeyboardStartsRightAfterTheAnswer) {
  keyboard_ = "\r\nF STNA\r\n$NEW\r\n";
  RecordManagerScript script;
  LoadForwardList();
  EXPECT_EQ(screen_, "Enter Forward File Name : \r\n" + Lines({"BBS: STNA  ", "  - Added  NEW   "}));
  EXPECT_EQ(bulletinfixtures::ReadRecords("BULLFWDS.BTR"),
            (std::vector<Bytes>{ForwardingRecord("ALL", {3}), ForwardingRecord("NEW", {1})}));
}

}  // namespace

}  // namespace bulletins
