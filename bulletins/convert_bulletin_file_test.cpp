// ConvertBulletinFile in process, over the real record manager with chosen
// requests made to fail: the order of its requests and what it says when a
// read or a Close goes wrong.
#include "bulletins/convert_bulletin_file.h"

#include <gtest/gtest.h>

#include "tests/support/bulletins_fixtures.h"
#include "tests/support/request_script.h"

namespace bulletins {

using namespace utility;

namespace {

using bulletinfixtures::Bytes;
using bulletinfixtures::Lines;
using bulletinfixtures::OldBulletinRecord;
using bulletinfixtures::StationRecord;
using requestscript::Failure;
using requestscript::RecordManagerScript;

// Runs each conversion against files made for the test. MakeOldFile is called before the
// RecordManagerScript is created, and the expected summaries hold no request of its own.
class ConvertBulletinFileTest : public requestscript::InProcessTest {
 protected:
  void MakeOldFile() {
    // Three records make the copy loop run through GetFirst, two GetNext requests that succeed and
    // a third that meets the end of the file.
    bulletinfixtures::MakeFile(
        "BBSBULL.BTR", bulletinfixtures::OldBulletinFileSpec(),
        {OldBulletinRecord(1, "STNA"), OldBulletinRecord(2, "STNB"), OldBulletinRecord(3, "STNC")});
  }
};

TEST_F(ConvertBulletinFileTest, OpensTheOldFileFirstAndClosesTheStationFileFirst) {
  MakeOldFile();
  RecordManagerScript script;
  ConvertBulletinFile();
  // With true, each entry ends in the request's status. The 9 on the third GetNext is the end of
  // file that CopyStations takes as its normal way out.
  EXPECT_EQ(script.Summary(true),
            (std::vector<std::string>{"Open BBSBULL.BTR 0", "Create BULLSTNS.BTR 0", "Open BULLSTNS.BTR 0",
                                      "GetFirst BBSBULL.BTR 0", "Insert BULLSTNS.BTR 0", "GetNext BBSBULL.BTR 0",
                                      "Insert BULLSTNS.BTR 0", "GetNext BBSBULL.BTR 0", "Insert BULLSTNS.BTR 0",
                                      "GetNext BBSBULL.BTR 9", "Close BULLSTNS.BTR 0", "Close BBSBULL.BTR 0"}));
}

TEST_F(ConvertBulletinFileTest, AReadThatFailsOtherThanAtTheEndIsReported) {
  MakeOldFile();
  RecordManagerScript script;
  // GetFirst brings STNA and the first GetNext STNB; the second GetNext fails, so STNC is not
  // read. The closing message still appears because ConvertBulletinFile prints it whatever
  // CopyStations met.
  script.Fail(Failure(kOpGetNext, 2).On("BBSBULL.BTR").At(2));
  ConvertBulletinFile();
  EXPECT_EQ(screen_, Lines({"BULLSTNS.BTR created.", "Converting: STNA   - BBS# 1", "Converting: STNB   - BBS# 2",
                            "ERROR - Status: 2", "Bull File conversion done!"}));
  // Stations inserted before the failed read stay in the new file.
  EXPECT_EQ(bulletinfixtures::ReadRecords("BULLSTNS.BTR"),
            (std::vector<Bytes>{StationRecord("STNA", 1), StationRecord("STNB", 2)}));
}

TEST_F(ConvertBulletinFileTest, AFailedCloseOfTheStationFileIsReported) {
  MakeOldFile();
  RecordManagerScript script;
  script.Fail(Failure(kOpClose, 2).On("BULLSTNS.BTR").Served());
  ConvertBulletinFile();
  EXPECT_EQ(screen_, Lines({"BULLSTNS.BTR created.", "Converting: STNA   - BBS# 1", "Converting: STNB   - BBS# 2",
                            "Converting: STNC   - BBS# 3", "Bull File conversion done!",
                            "Error closing BULLSTNS.BTR Status = 2"}));
  // The failed Close must not keep the old file from being closed after it.
  EXPECT_EQ(script.Summary().back(), "Close BBSBULL.BTR");
}

TEST_F(ConvertBulletinFileTest, AFailedCloseOfTheOldFileIsNotReported) {
  MakeOldFile();
  RecordManagerScript script;
  script.Fail(Failure(kOpClose, 2).On("BBSBULL.BTR").Served());
  ConvertBulletinFile();
  // The 28 characters are the 26 of the message and its CR LF. Finding them last on the screen
  // shows that no error line followed.
  EXPECT_EQ(screen_.substr(screen_.size() - 28), "Bull File conversion done!\r\n");
}

TEST_F(ConvertBulletinFileTest, TheOldFileIsClosedWhenTheStationFileCannotBeOpened) {
  MakeOldFile();
  RecordManagerScript script;
  // Create succeeds and the Open after it fails, which leaves only the old file open; so the
  // summary must show its Close and none for BULLSTNS.BTR.
  script.Fail(Failure(kOpOpen, 85).On("BULLSTNS.BTR"));
  ConvertBulletinFile();
  EXPECT_EQ(screen_, Lines({"BULLSTNS.BTR created.", "Cannot open BULLSTNS.BTR!"}));
  EXPECT_EQ(script.Summary(true), (std::vector<std::string>{"Open BBSBULL.BTR 0", "Create BULLSTNS.BTR 0",
                                                            "Open BULLSTNS.BTR 85", "Close BBSBULL.BTR 0"}));
}

TEST_F(ConvertBulletinFileTest, AfterARefusedCreateTheStationsGoIntoTheFileThatIsThere) {
  MakeOldFile();
  bulletinfixtures::MakeFile("BULLSTNS.BTR", bulletinfixtures::StationFileSpec(), {StationRecord("KEPT", 9)});
  RecordManagerScript script;
  // ConvertBulletinFile goes on to the Open whatever became of the Create, so the existing file
  // keeps its KEPT record and gains the three stations.
  script.Fail(Failure(kOpCreate, -1).On("BULLSTNS.BTR"));
  ConvertBulletinFile();
  EXPECT_EQ(screen_,
            Lines({"Error creating Other BBS file. - status = -1", "Converting: STNA   - BBS# 1",
                   "Converting: STNB   - BBS# 2", "Converting: STNC   - BBS# 3", "Bull File conversion done!"}));
  EXPECT_EQ(bulletinfixtures::ReadRecords("BULLSTNS.BTR"),
            (std::vector<Bytes>{StationRecord("KEPT", 9), StationRecord("STNA", 1), StationRecord("STNB", 2),
                                StationRecord("STNC", 3)}));
}

TEST_F(ConvertBulletinFileTest, AMissingOldFileIsTheOnlyRequestMade) {
  RecordManagerScript script;
  // No old file was made, so the first Open fails and the function returns before the Create that
  // could replace a station file.
  ConvertBulletinFile();
  EXPECT_EQ(screen_, Lines({"Cannot open BBSBULL.BTR!"}));
  EXPECT_EQ(script.Summary(), (std::vector<std::string>{"Open BBSBULL.BTR"}));
}

}  // namespace

}  // namespace bulletins
