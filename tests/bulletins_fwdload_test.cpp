// fwdload end to end: the screen byte for byte, the forwarding records it
// leaves, the station blocks it loads and the ones it passes over, and the
// stops when a file is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/bulletins_fixtures.h"
#include "tests/support/program_runner.h"

namespace {

using bulletinfixtures::Bytes;
using bulletinfixtures::ForwardingRecord;
using bulletinfixtures::kPhysicalOrder;
using bulletinfixtures::Lines;
using bulletinfixtures::ReadRecords;
using bulletinfixtures::StationRecord;
using testsupport::ReadFileBytes;
using testsupport::RunProgram;
using testsupport::ScratchDirectory;
using testsupport::WriteFileBytes;

const char kPrompt[] = "Enter Forward File Name : ";

const std::string kExampleList =
    "F STNA\r\n$ALL\r\n$news-1\r\ncomment line, ignored\r\n---\r\n"
    "n stnb-2 anything after the name\r\n$ALL\r\n$LOCALAREA\r\n---\r\n"
    "Z ignored block\r\n$NEVER\r\n*** EOF\r\n";

class FwdloadTest : public testing::Test {
 protected:
  void MakeStations(const std::vector<Bytes>& stations) {
    bulletinfixtures::MakeFile(directory / "BULLSTNS.BTR", bulletinfixtures::StationFileSpec(), stations);
  }
  void MakeForwarding(const std::vector<Bytes>& records) {
    bulletinfixtures::MakeFile(directory / "BULLFWDS.BTR", bulletinfixtures::ForwardingFileSpec(), records);
  }
  // Writes `list` as FWD.LST and answers the prompt with its name.
  testsupport::ProgramRun Load(const std::string& list) {
    WriteFileBytes(directory / "FWD.LST", list);
    return RunProgram("fwdload", directory.path(), {{}, "FWD.LST\n", ""});
  }
  std::vector<Bytes> Forwarding() { return ReadRecords(directory / "BULLFWDS.BTR"); }

  ScratchDirectory directory;
};

std::string PromptLine(const std::string& answer) { return kPrompt + answer + "\r\n"; }

TEST_F(FwdloadTest, LoadsTheExampleList) {
  MakeStations({StationRecord("STNA", 1), StationRecord("STNB", 2)});
  MakeForwarding({ForwardingRecord("ALL", {5})});
  std::string stationsBefore = ReadFileBytes(directory / "BULLSTNS.BTR");

  testsupport::ProgramRun run = Load(kExampleList);

  EXPECT_EQ(run.screen, PromptLine("FWD.LST") + Lines({"BBS: STNA  ", "  - Update ALL   ", "  - Added  NEWS  ",
                                                       "BBS: STNB  ", "  - Update ALL   ", "  - Added  LOCALA"}));
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Forwarding(), (std::vector<Bytes>{ForwardingRecord("ALL", {1, 2, 5}), ForwardingRecord("LOCALA", {2}),
                                              ForwardingRecord("NEWS", {1})}));
  EXPECT_EQ(ReadFileBytes(directory / "BULLSTNS.BTR"), stationsBefore);
}

TEST_F(FwdloadTest, LoadingTheSameListTwiceLeavesWhatLoadingItOnceLeft) {
  MakeStations({StationRecord("STNA", 1), StationRecord("STNB", 2)});
  MakeForwarding({ForwardingRecord("ALL", {5})});
  Load(kExampleList);
  std::vector<Bytes> once = Forwarding();

  testsupport::ProgramRun again = Load(kExampleList);

  EXPECT_EQ(again.screen, PromptLine("FWD.LST") + Lines({"BBS: STNA  ", "  - Update ALL   ", "  - Update NEWS  ",
                                                         "BBS: STNB  ", "  - Update ALL   ", "  - Update LOCALA"}));
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(Forwarding(), once);
  EXPECT_EQ(ReadRecords(directory / "BULLFWDS.BTR", kPhysicalOrder).size(), 3u);
}

TEST_F(FwdloadTest, StationsOutsideOneTo99LoadNothing) {
  MakeStations({StationRecord("ZERO", 0), StationRecord("HUNDRD", 100), StationRecord("TOP", 65535),
                StationRecord("ONE", 1), StationRecord("NINE9", 99)});
  MakeForwarding({});

  testsupport::ProgramRun run = Load(
      "F ZERO\r\n$AAA\r\n---\r\nF HUNDRD\r\n$BBB\r\n---\r\nF TOP\r\n$CCC\r\n---\r\n"
      "F ONE\r\n$DDD\r\n---\r\nF NINE9\r\n$DDD\r\n");

  EXPECT_EQ(run.screen, PromptLine("FWD.LST") + Lines({"BBS: ZERO  ", "BBS: HUNDRD", "BBS: TOP   ", "BBS: ONE   ",
                                                       "  - Added  DDD   ", "BBS: NINE9 ", "  - Update DDD   "}));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Forwarding(), (std::vector<Bytes>{ForwardingRecord("DDD", {1, 99})}));
}

TEST_F(FwdloadTest, AStationNotFoundMakesTheNextLineBeginABlock) {
  MakeStations({StationRecord("STNA", 1), StationRecord("STNB", 2), StationRecord("stnc", 3)});
  MakeForwarding({});

  testsupport::ProgramRun run = Load(
      // Not found, then forward names: they open a block that runs over
      // F STNB through the separator.
      "F NOSUCH\r\n$ALL\r\nF STNB\r\n$SKIP\r\n---\r\n"
      // Not found, then a station line: that one is a block of its own.
      "F NOPE\r\nF STNA\r\n$NEWS\r\n---\r\n"
      // Stored in small letters, looked up in capitals: not found.
      "F stnc\r\n$LOWER\r\n---\r\n");

  EXPECT_EQ(run.screen, PromptLine("FWD.LST") +
                            Lines({"BBS: NOSUCH", "BBS: NOPE  ", "BBS: STNA  ", "  - Added  NEWS  ", "BBS: STNC  "}));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Forwarding(), (std::vector<Bytes>{ForwardingRecord("NEWS", {1})}));
}

TEST_F(FwdloadTest, BlocksAddUpAndNeverTakeAStationOut) {
  MakeStations({StationRecord("STNA", 1), StationRecord("STNB", 2), StationRecord("", 7)});
  MakeForwarding({ForwardingRecord("HELD", {1, 40})});

  testsupport::ProgramRun run = Load(
      "F STNA\r\n$NEW\r\n$new\r\n$HELD\r\n$\r\n\r\n F x\r\n---\r\n"
      "g STNB\r\n$NEW\r\n*** EOF here\r\n"
      "X STNA\r\n$SECOND\r\n------\r\n"
      "N\r\n$ ALL\r\n---\r\n"
      "$ORPHAN\r\nF STNB\r\n$ORPHAN\r\n---\r\n");

  EXPECT_EQ(run.screen,
            PromptLine("FWD.LST") +
                Lines({"BBS: STNA  ", "  - Added  NEW   ", "  - Update NEW   ", "  - Update HELD  ", "BBS: STNB  ",
                       "  - Update NEW   ", "BBS: STNA  ", "  - Added  SECOND", "BBS:       ", "  - Added        "}));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Forwarding(), (std::vector<Bytes>{ForwardingRecord("", {7}), ForwardingRecord("HELD", {1, 40}),
                                              ForwardingRecord("NEW", {1, 2}), ForwardingRecord("SECOND", {1})}));
}

TEST_F(FwdloadTest, AListWithoutStationBlocksChangesNothing) {
  MakeStations({StationRecord("STNA", 1)});
  MakeForwarding({ForwardingRecord("ALL", {1})});
  std::string before = ReadFileBytes(directory / "BULLFWDS.BTR");

  for (const std::string& list : {std::string(),
                                  std::string("\x1a"
                                              "F STNA\r\n$ALL\r\n"),
                                  std::string("Z STNA\r\n$NEW\r\n---\r\n\r\n$X\r\n")}) {
    testsupport::ProgramRun run = Load(list);
    EXPECT_EQ(run.screen, PromptLine("FWD.LST"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFileBytes(directory / "BULLFWDS.BTR"), before);
  }
}

TEST_F(FwdloadTest, EnterAloneReadsTheListFromStandardInput) {
  MakeStations({StationRecord("STNA", 1)});
  MakeForwarding({});
  // More than the console reads at a time, so the list straddles its reads.
  std::string list = "F STNA\r\n";
  std::vector<Bytes> expected;
  std::string expectedScreen = PromptLine("") + "BBS: STNA  \r\n";
  for (int i = 0; i < 1000; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "N%04d", i);
    list += std::string("$") + name + "\r\n";
    expectedScreen += std::string("  - Added  ") + name + " \r\n";
    expected.push_back(ForwardingRecord(name, {1}));
  }

  testsupport::ProgramRun run = RunProgram("fwdload", directory.path(), {{}, "\n" + list, ""});

  EXPECT_EQ(run.screen, expectedScreen);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Forwarding(), expected);
}

TEST_F(FwdloadTest, OnlyTheFirst79CharactersOfTheAnswerNameTheList) {
  MakeStations({StationRecord("STNA", 1)});
  MakeForwarding({});
  std::string name(79, 'L');
  WriteFileBytes(directory / name, "F STNA\r\n$ALL\r\n");
  std::string answer = name + "IGNORED";

  testsupport::ProgramRun run = RunProgram("fwdload", directory.path(), {{}, answer + "\r\n", ""});

  EXPECT_EQ(run.screen, PromptLine(answer) + Lines({"BBS: STNA  ", "  - Added  ALL   "}));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Forwarding(), (std::vector<Bytes>{ForwardingRecord("ALL", {1})}));
}

TEST_F(FwdloadTest, AMissingListStopsWithRuntimeError2BeforeAnyDataFileIsOpened) {
  MakeStations({StationRecord("STNA", 1)});
  MakeForwarding({});
  std::string before = ReadFileBytes(directory / "BULLFWDS.BTR");

  testsupport::ProgramRun run = RunProgram("fwdload", directory.path(), {{}, "NOSUCH.LST\n", ""});

  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.screen, PromptLine("NOSUCH.LST"));
  EXPECT_TRUE(std::regex_match(run.errors, std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << run.errors;
  EXPECT_EQ(ReadFileBytes(directory / "BULLFWDS.BTR"), before);
}

TEST_F(FwdloadTest, AListThatCannotBeReadStopsWithItsErrno) {
  MakeStations({StationRecord("STNA", 1)});
  MakeForwarding({});
  std::filesystem::create_directory(directory / "ADIR");

  testsupport::ProgramRun run = RunProgram("fwdload", directory.path(), {{}, "ADIR\n", ""});

  EXPECT_EQ(run.exitCode, 21);  // EISDIR
  EXPECT_EQ(run.screen, PromptLine("ADIR"));
  EXPECT_TRUE(std::regex_match(run.errors, std::regex("Runtime error 021 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << run.errors;
}

TEST_F(FwdloadTest, AMissingStationFileStopsWithExitCode1) {
  MakeForwarding({});
  testsupport::ProgramRun run = Load(kExampleList);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.screen, PromptLine("FWD.LST") + Lines({"Cannot open BULLSTNS.BTR!"}));
  EXPECT_EQ(run.errors, "fwdload: BULLSTNS.BTR: open failed: no such file (status 12)\n");
  EXPECT_EQ(Forwarding(), std::vector<Bytes>{});
}

TEST_F(FwdloadTest, AMissingForwardingFileStopsWithExitCode1) {
  MakeStations({StationRecord("STNA", 1)});
  testsupport::ProgramRun run = Load(kExampleList);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.screen, PromptLine("FWD.LST") + Lines({"Cannot open BULLFWDS.BTR!"}));
  EXPECT_FALSE(std::filesystem::exists(directory / "BULLFWDS.BTR"));
}

// A forwarding file with a second, unique key over the station sets: two
// forward names may then not share a set, so the record manager refuses
// the writes that would make them.
TEST_F(FwdloadTest, RefusedUpdatesAndInsertsAreReportedAndTheRunGoesOn) {
  MakeStations({StationRecord("STNA", 1), StationRecord("STNB", 2)});
  bulletinfixtures::MakeFile(directory / "BULLFWDS.BTR",
                             bulletinfixtures::CreationSpecBytes(19, 2, {{1, 6, 0x0002, 0}, {7, 13, 0x0002, 0}}),
                             {ForwardingRecord("ALL", {1}), ForwardingRecord("BOTH", {1, 2})});

  testsupport::ProgramRun run = Load("F STNB\r\n$ALL\r\n$ONLYB\r\n$LATER\r\n---\r\nF STNA\r\n$FINE\r\n");

  EXPECT_EQ(run.screen,
            PromptLine("FWD.LST") + Lines({"BBS: STNB  ", "  - Update ALL   ", "Error updating ALL    Status = 5",
                                           "  - Added  ONLYB ", "  - Added  LATER ", "Error adding LATER  Status = 5",
                                           "BBS: STNA  ", "  - Added  FINE  ", "Error adding FINE   Status = 5"}));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Forwarding(), (std::vector<Bytes>{ForwardingRecord("ALL", {1}), ForwardingRecord("BOTH", {1, 2}),
                                              ForwardingRecord("ONLYB", {2})}));
}

}  // namespace

namespace {

// The list's name at the prompt finds its file whatever the letter case of
// the copy on disk, as a DOS name did; the screen shows the name as typed.
TEST_F(FwdloadTest, TheListsNameIgnoresLetterCase) {
  MakeStations({StationRecord("STNA", 1)});
  MakeForwarding({});
  WriteFileBytes(directory / "FWD.LST", "F STNA\r\n$ALL\r\n");
  for (const char* typed : {"fwd.lst", "Fwd.Lst"}) {
    testsupport::ProgramRun run = RunProgram("fwdload", directory.path(), {{}, std::string(typed) + "\n", ""});
    EXPECT_EQ(run.exitCode, 0) << typed << run.errors;
    EXPECT_EQ(run.screen,
              PromptLine(typed) +
                  Lines({"BBS: STNA  ", "  - " + std::string(typed[0] == 'f' ? "Added  " : "Update ") + "ALL   "}))
        << typed;
    EXPECT_EQ(run.errors, "") << typed;
  }
  EXPECT_EQ(Forwarding(), std::vector<Bytes>{ForwardingRecord("ALL", {1})});
}

// With FWD.LST and Fwd.Lst side by side, fwd.lst could mean either: the
// list is not opened and nothing is loaded.
TEST_F(FwdloadTest, AListNameThatSeveralFilesAnswerToIsRefused) {
  MakeStations({StationRecord("STNA", 1)});
  MakeForwarding({});
  WriteFileBytes(directory / "FWD.LST", "F STNA\r\n$ALL\r\n");
  WriteFileBytes(directory / "Fwd.Lst", "F STNA\r\n$NEWS\r\n");
  testsupport::ProgramRun run = RunProgram("fwdload", directory.path(), {{}, "fwd.lst\n", ""});
  EXPECT_EQ(run.exitCode, 22);  // EINVAL
  EXPECT_EQ(run.screen, PromptLine("fwd.lst"));
  EXPECT_TRUE(std::regex_match(
      run.errors, std::regex("fwdload: fwd.lst matches several files differing only in letter case: FWD.LST, Fwd.Lst\n"
                             "Runtime error 022 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << run.errors;
  EXPECT_EQ(Forwarding(), std::vector<Bytes>{});
}

// Lines ended by LF alone are one long line, as the format reads them, so
// nothing is loaded; the operator is told why on standard error, and the
// screen is what it would be without the warning.
TEST_F(FwdloadTest, AListWithLfLineEndsIsReadAsOneLineWithAWarning) {
  MakeStations({StationRecord("STNA", 1)});
  MakeForwarding({});
  testsupport::ProgramRun run = Load("F STNA\n$ALL\n$NEWS\n");
  EXPECT_EQ(run.exitCode, 0);
  // One station line, whose name takes the LF and the "$" after STNA.
  EXPECT_EQ(run.screen, PromptLine("FWD.LST") + Lines({"BBS: STNA\n$"}));
  EXPECT_EQ(run.errors,
            "fwdload: FWD.LST: warning: lines end in LF alone, but a forward list's lines end at CR (CR LF); "
            "convert it with unix2dos, or sed 's/$/\\r/'\n");
  EXPECT_EQ(Forwarding(), std::vector<Bytes>{});
}

// The same list from standard input, after Enter alone at the prompt.
TEST_F(FwdloadTest, AKeyboardListWithLfLineEndsGetsTheWarningToo) {
  MakeStations({StationRecord("STNA", 1)});
  MakeForwarding({});
  testsupport::ProgramRun run = RunProgram("fwdload", directory.path(), {{}, "\nF STNA\n$ALL\n", ""});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.screen, PromptLine("") + Lines({"BBS: STNA\n$"}));
  EXPECT_NE(run.errors.find("fwdload: standard input: warning: lines end in LF alone"), std::string::npos)
      << run.errors;
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
  EXPECT_EQ(Forwarding(), std::vector<Bytes>{});
}

// CR LF line ends, the LF of each belonging to its line end, are no reason
// for a warning.
TEST_F(FwdloadTest, ListsWithCrLfEndsGetNoWarning) {
  MakeStations({StationRecord("STNA", 1)});
  MakeForwarding({});
  testsupport::ProgramRun run = Load("F STNA\r\n$ALL\r\n---\r\n");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(Forwarding(), std::vector<Bytes>{ForwardingRecord("ALL", {1})});
}

}  // namespace
