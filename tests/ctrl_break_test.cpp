// Ctrl-C pressed in a real terminal: a tmux session runs a program in an
// interactive shell, the test types Ctrl-C into it and reads the pane.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/program_runner.h"
#include "tests/support/terminal_session.h"

namespace {

using testsupport::ProgramPath;

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class CtrlBreakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::TerminalSession::Available()) GTEST_SKIP() << "tmux is not installed";
    directory_ = std::make_unique<testsupport::ScratchDirectory>();
    terminal_ = std::make_unique<testsupport::TerminalSession>("ctrl-break");
  }

  void StartShell() { terminal_->StartShell(directory_->path(), 120, 40); }
  std::string Pane() { return terminal_->Pane(); }
  bool WaitFor(const std::string& text) { return terminal_->WaitFor(text); }

  // After the directory, so that the session, whose shell runs in it, ends first.
  std::unique_ptr<testsupport::ScratchDirectory> directory_;
  std::unique_ptr<testsupport::TerminalSession> terminal_;
};

TEST_F(CtrlBreakTest, WhileWritingLines) {
  StartShell();
  ASSERT_TRUE(WaitFor("ready>")) << Pane();
  terminal_->RunCommand(ProgramPath("slow_lines_probe").string());
  ASSERT_TRUE(WaitFor("line 3\n")) << Pane();
  terminal_->SendKeys("C-c");
  ASSERT_TRUE(terminal_->WaitForExit()) << Pane();
  std::string pane = Pane();
  EXPECT_NE(pane.find("^C\nEXIT=255"), std::string::npos) << pane;
  // Only the program writes the caret: the terminal's own echo is off.
  EXPECT_EQ(CountOf(pane, "^C"), 1u) << pane;
  EXPECT_EQ(pane.find("line 600"), std::string::npos) << pane;
}

TEST_F(CtrlBreakTest, WhileWaitingOnTheKeyboard) {
  StartShell();
  ASSERT_TRUE(WaitFor("ready>")) << Pane();
  terminal_->RunCommand(ProgramPath("keyboard_wait_probe").string());
  ASSERT_TRUE(WaitFor("Enter Forward File Name :")) << Pane();
  terminal_->TypeText("FORW");
  terminal_->SendKeys("C-c");
  ASSERT_TRUE(terminal_->WaitForExit()) << Pane();
  std::string pane = Pane();
  EXPECT_NE(pane.find("Enter Forward File Name : FORW^C\nEXIT=255"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("got ["), std::string::npos) << pane;
}

// Without a Ctrl-C the same program reads the typed line as usual, and the
// terminal's echo is not doubled.
TEST_F(CtrlBreakTest, TypedLineIsReadOnce) {
  StartShell();
  ASSERT_TRUE(WaitFor("ready>")) << Pane();
  terminal_->RunCommand(ProgramPath("keyboard_wait_probe").string());
  ASSERT_TRUE(WaitFor("Enter Forward File Name :")) << Pane();
  terminal_->Type("FORWARD.LST");
  ASSERT_TRUE(terminal_->WaitForExit()) << Pane();
  std::string pane = Pane();
  EXPECT_NE(pane.find("Enter Forward File Name : FORWARD.LST\ngot [FORWARD.LST]\nEXIT=0"), std::string::npos) << pane;
}

}  // namespace
