// fwdload in a real terminal: a tmux session runs it in an interactive
// shell; the test types the forward list's name and reads the pane.
#include <gtest/gtest.h>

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

}  // namespace
