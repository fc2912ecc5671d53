// fwdload in a real terminal: a tmux session runs it in an interactive
// shell; the test types the forward list's name and reads the pane.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/bulletins_fixtures.h"
#include "tests/support/program_runner.h"
#include "tests/support/terminal_session.h"

namespace {

using bulletinfixtures::Bytes;
using bulletinfixtures::ForwardingRecord;
using bulletinfixtures::StationRecord;

class FwdloadTerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::TerminalSession::Available()) GTEST_SKIP() << "tmux is not installed";
    directory_ = std::make_unique<testsupport::ScratchDirectory>();
    terminal_ = std::make_unique<testsupport::TerminalSession>("fwdload");
  }

  void MakeDataFiles() {
    testsupport::ScratchDirectory& directory = *directory_;
    bulletinfixtures::MakeFile(directory / "BULLSTNS.BTR", bulletinfixtures::StationFileSpec(),
                               {StationRecord("STNA", 1)});
    bulletinfixtures::MakeFile(directory / "BULLFWDS.BTR", bulletinfixtures::ForwardingFileSpec(),
                               {ForwardingRecord("ALL", {4})});
  }

  // Starts the shell and runs fwdload with the terminal's settings saved
  // to before.stty first; fwdload is then waiting for the list's name.
  void StartFwdload(const std::string& wrapped = "") {
    terminal_->StartShell(directory_->path(), 100, 30);
    ASSERT_TRUE(terminal_->WaitFor("ready>")) << terminal_->Pane();
    std::string fwdload = testsupport::ProgramPath("fwdload").string();
    terminal_->RunCommand("stty -g > before.stty; " + (wrapped.empty() ? fwdload : wrapped));
    ASSERT_TRUE(terminal_->WaitFor("Enter Forward File Name :")) << terminal_->Pane();
  }

  // The list typed line by line after Enter alone at the prompt.
  void TypeList() {
    terminal_->SendKeys("Enter");
    for (const char* line : {"F STNA", "$ALL", "$NEWS"}) terminal_->Type(line);
  }

  // The settings after the program as `stty -g` gives them, next to those
  // before it; once `after.stty` is written.
  void ExpectSettingsRestored() {
    testsupport::ScratchDirectory& directory = *directory_;
    EXPECT_FALSE(testsupport::ReadFileBytes(directory / "before.stty").empty());
    EXPECT_EQ(testsupport::ReadFileBytes(directory / "after.stty"),
              testsupport::ReadFileBytes(directory / "before.stty"));
  }

  void ExpectListLoaded() {
    EXPECT_EQ(bulletinfixtures::ReadRecords(*directory_ / "BULLFWDS.BTR"),
              (std::vector<Bytes>{ForwardingRecord("ALL", {1, 4}), ForwardingRecord("NEWS", {1})}));
  }

  // After the directory, so that the session, whose shell runs in it, ends first.
  std::unique_ptr<testsupport::ScratchDirectory> directory_;
  std::unique_ptr<testsupport::TerminalSession> terminal_;
};

TEST_F(FwdloadTerminalTest, ClearsTheScreenAsksForTheListAndShowsItsLines) {
  testsupport::ScratchDirectory& directory = *directory_;
  bulletinfixtures::MakeFile(directory / "BULLSTNS.BTR", bulletinfixtures::StationFileSpec(),
                             {StationRecord("STNA", 1)});
  bulletinfixtures::MakeFile(directory / "BULLFWDS.BTR", bulletinfixtures::ForwardingFileSpec(),
                             {ForwardingRecord("ALL", {4})});
  testsupport::WriteFileBytes(directory / "FWD.LST", "F STNA\r\n$ALL\r\n$NEWS\r\n---\r\n");

  testsupport::TerminalSession& terminal = *terminal_;
  terminal.StartShell(directory.path(), 100, 30);
  ASSERT_TRUE(terminal.WaitFor("ready>")) << terminal.Pane();
  terminal.RunCommand("echo EARLIER-OUTPUT; " + testsupport::ProgramPath("fwdload").string());
  ASSERT_TRUE(terminal.WaitFor("Enter Forward File Name :")) << terminal.Pane();
  // The screen was cleared: the prompt is on the top line, alone.
  std::string pane = terminal.Pane();
  EXPECT_EQ(pane.rfind("Enter Forward File Name :", 0), 0u) << pane;
  EXPECT_EQ(pane.find("EARLIER-OUTPUT"), std::string::npos) << pane;

  terminal.Type("FWD.LST");
  ASSERT_TRUE(terminal.WaitForExit()) << terminal.Pane();
  pane = terminal.Pane();
  EXPECT_EQ(pane.rfind("Enter Forward File Name : FWD.LST\n"
                       "BBS: STNA\n"
                       "  - Update ALL\n"
                       "  - Added  NEWS\n"
                       "EXIT=0\n",
                       0),
            0u)
      << pane;
  EXPECT_EQ(bulletinfixtures::ReadRecords(directory / "BULLFWDS.BTR"),
            (std::vector<Bytes>{ForwardingRecord("ALL", {1, 4}), ForwardingRecord("NEWS", {1})}));
}

// Each Enter ends a line of the typed list, as it did on the DOS keyboard,
// and Ctrl-D ends the input.
TEST_F(FwdloadTerminalTest, AListTypedLineByLineEndsWithCtrlD) {
  MakeDataFiles();
  StartFwdload();
  TypeList();
  terminal_->SendKeys("C-d");
  ASSERT_TRUE(terminal_->WaitForExit()) << terminal_->Pane();
  // Each line is taken as it is typed, so the program's lines come between
  // the typed ones wherever it got to them.
  std::string pane = terminal_->Pane();
  EXPECT_EQ(pane.rfind("Enter Forward File Name :\nF STNA\n", 0), 0u) << pane;
  for (const char* line : {"\n$ALL\n", "\n$NEWS\n", "\nBBS: STNA\n", "\n  - Update ALL\n"}) {
    EXPECT_NE(pane.find(line), std::string::npos) << line << pane;
  }
  EXPECT_NE(pane.find("\n  - Added  NEWS\nEXIT=0\n"), std::string::npos) << pane;
  ExpectListLoaded();
  terminal_->Type("stty -g > after.stty; echo SAVED");
  ASSERT_TRUE(terminal_->WaitFor("\nSAVED")) << terminal_->Pane();
  ExpectSettingsRestored();
}

// Each typed line is handled at its Enter: its answer is on the screen
// before the next line is typed, and the line typed last before Ctrl-C is
// loaded.
TEST_F(FwdloadTerminalTest, EachTypedLineIsAnsweredAtItsEnter) {
  MakeDataFiles();
  StartFwdload();
  terminal_->SendKeys("Enter");
  const struct {
    const char* typed;
    const char* answer;
  } lines[] = {{"F STNA", "BBS: STNA"}, {"$ALL", "  - Update ALL"}, {"$NEWS", "  - Added  NEWS"}};
  for (const auto& line : lines) {
    terminal_->Type(line.typed);
    ASSERT_TRUE(terminal_->WaitFor(std::string("\n") + line.typed + "\n" + line.answer + "\n")) << terminal_->Pane();
  }
  terminal_->SendKeys("C-c");
  ASSERT_TRUE(terminal_->WaitForExit()) << terminal_->Pane();
  std::string pane = terminal_->Pane();
  EXPECT_NE(pane.find("\n$NEWS\n  - Added  NEWS\n^C\nEXIT=255\n"), std::string::npos) << pane;
  ExpectListLoaded();
}

// Ctrl-Z is the character that ends the list, not a stop that would leave
// fwdload suspended with both files locked.
TEST_F(FwdloadTerminalTest, CtrlZAndEnterEndTheTypedList) {
  MakeDataFiles();
  StartFwdload();
  TypeList();
  terminal_->SendKeys("C-z");
  terminal_->SendKeys("Enter");
  ASSERT_TRUE(terminal_->WaitForExit()) << terminal_->Pane();
  std::string pane = terminal_->Pane();
  // The last line is answered at its Enter, so the terminal's echo of the
  // Enter after Ctrl-Z may come before or after the answer.
  size_t added = pane.find("\n  - Added  NEWS\n");
  EXPECT_NE(added, std::string::npos) << pane;
  EXPECT_NE(pane.find("\nEXIT=0\n", added), std::string::npos) << pane;
  EXPECT_EQ(pane.find("Stopped"), std::string::npos) << pane;
  ExpectListLoaded();
  terminal_->Type("stty -g > after.stty; echo SAVED");
  ASSERT_TRUE(terminal_->WaitFor("\nSAVED")) << terminal_->Pane();
  ExpectSettingsRestored();
}

// The end, a stop on a file that cannot be opened, the runtime error of a
// missing list and Ctrl-C: each leaves the terminal as it found it.
TEST_F(FwdloadTerminalTest, EveryWayOutRestoresTheTerminal) {
  struct WayOut {
    const char* label;
    bool stations;  // BULLSTNS.BTR is there
    const char* typed;
    const char* keys;  // then sent, unless empty
    const char* exitLine;
  };
  const WayOut ways[] = {
      {"end", true, "FWD.LST", "", "\nEXIT=0\n"},
      {"stop", false, "FWD.LST", "", "\nEXIT=1\n"},
      {"runtime error", true, "NOSUCH.LST", "", "\nEXIT=2\n"},
      {"Ctrl-C", true, "FWD", "C-c", "\nEXIT=255\n"},
  };
  for (const WayOut& way : ways) {
    SCOPED_TRACE(way.label);
    terminal_.reset();
    directory_ = std::make_unique<testsupport::ScratchDirectory>();
    terminal_ = std::make_unique<testsupport::TerminalSession>("fwdload-way");
    MakeDataFiles();
    if (!way.stations) std::filesystem::remove(*directory_ / "BULLSTNS.BTR");
    testsupport::WriteFileBytes(*directory_ / "FWD.LST", "F STNA\r\n$ALL\r\n");
    StartFwdload();
    if (*way.keys) {
      terminal_->TypeText(way.typed);
      terminal_->SendKeys(way.keys);
    } else {
      terminal_->Type(way.typed);
    }
    ASSERT_TRUE(terminal_->WaitFor(way.exitLine)) << terminal_->Pane();
    terminal_->Type("stty -g > after.stty; echo SAVED");
    ASSERT_TRUE(terminal_->WaitFor("\nSAVED")) << terminal_->Pane();
    ExpectSettingsRestored();
  }
}

// An interactive shell would put its own settings back after a program
// killed by a signal, so fwdload runs under a plain sh that reads the
// settings right after it.
TEST_F(FwdloadTerminalTest, AFatalSignalLeavesTheTerminalAsItWas) {
  MakeDataFiles();
  std::string fwdload = testsupport::ProgramPath("fwdload").string();
  StartFwdload("sh -c 'sh -c \"echo \\$\\$ > fwdload.pid; exec " + fwdload + "\"; stty -g > after.stty'");
  std::string pid = testsupport::ReadFileBytes(*directory_ / "fwdload.pid");
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(kill(std::stoi(pid), SIGTERM), 0);
  ASSERT_TRUE(terminal_->WaitForExit()) << terminal_->Pane();
  ExpectSettingsRestored();
}

}  // namespace
