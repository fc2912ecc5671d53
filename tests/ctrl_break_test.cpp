// Ctrl-C pressed in a real terminal: a tmux session runs a program in an
// interactive shell, the test types Ctrl-C into it and reads the pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/program_runner.h"

namespace {

using testsupport::ProgramPath;

// Runs `command` through the shell and returns what it printed.
std::string Capture(const std::string& command, int* exitCode = nullptr) {
  std::string output;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  int status = pclose(pipe);
  if (exitCode) *exitCode = status;
  return output;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

class CtrlBreakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int status = 0;
    Capture("command -v tmux", &status);
    if (status != 0) GTEST_SKIP() << "tmux is not installed";
    socket_ = "bbs-ctrl-break-" + std::to_string(getpid());
    directory_ = std::make_unique<testsupport::ScratchDirectory>();
  }

  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server");
  }

  std::string Tmux(const std::string& arguments) {
    return Capture("env -u TMUX tmux -L " + socket_ + " " + arguments + " 2>&1");
  }

  void StartShell() {
    Tmux("new-session -d -s break -x 120 -y 40 -c '" + directory_->path().string() +
         "' 'env PS1=ready\\> bash --norc --noprofile -i'");
  }

  std::string Pane() { return Tmux("capture-pane -p -t break"); }

  // Waits up to twenty seconds for `text` in the pane (whose lines come
  // without their trailing blanks).
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (Pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  void Type(const std::string& line) { Tmux("send-keys -t break -l '" + line + "'"); Tmux("send-keys -t break Enter"); }

  std::string socket_;
  std::unique_ptr<testsupport::ScratchDirectory> directory_;
};

TEST_F(CtrlBreakTest, WhileWritingLines) {
  StartShell();
  ASSERT_TRUE(WaitFor("ready>")) << Pane();
  Type(ProgramPath("slow_lines_probe").string() + "; echo EXIT=$?");
  ASSERT_TRUE(WaitFor("line 3\n")) << Pane();
  Tmux("send-keys -t break C-c");
  ASSERT_TRUE(WaitFor("EXIT=")) << Pane();
  std::string pane = Pane();
  EXPECT_NE(pane.find("^C\nEXIT=255"), std::string::npos) << pane;
  // Only the program writes the caret: the terminal's own echo is off.
  EXPECT_EQ(CountOf(pane, "^C"), 1u) << pane;
  EXPECT_EQ(pane.find("line 600"), std::string::npos) << pane;
}

TEST_F(CtrlBreakTest, WhileWaitingOnTheKeyboard) {
  StartShell();
  ASSERT_TRUE(WaitFor("ready>")) << Pane();
  Type(ProgramPath("keyboard_wait_probe").string() + "; echo EXIT=$?");
  ASSERT_TRUE(WaitFor("Enter Forward File Name :")) << Pane();
  Tmux("send-keys -t break -l FORW");
  Tmux("send-keys -t break C-c");
  ASSERT_TRUE(WaitFor("EXIT=")) << Pane();
  std::string pane = Pane();
  EXPECT_NE(pane.find("Enter Forward File Name : FORW^C\nEXIT=255"), std::string::npos) << pane;
  EXPECT_EQ(pane.find("got ["), std::string::npos) << pane;
}

// Without a Ctrl-C the same program reads the typed line as usual, and the
// terminal's echo is not doubled.
TEST_F(CtrlBreakTest, TypedLineIsReadOnce) {
  StartShell();
  ASSERT_TRUE(WaitFor("ready>")) << Pane();
  Type(ProgramPath("keyboard_wait_probe").string() + "; echo EXIT=$?");
  ASSERT_TRUE(WaitFor("Enter Forward File Name :")) << Pane();
  Type("FORWARD.LST");
  ASSERT_TRUE(WaitFor("EXIT=")) << Pane();
  std::string pane = Pane();
  EXPECT_NE(pane.find("Enter Forward File Name : FORWARD.LST\ngot [FORWARD.LST]\nEXIT=0"), std::string::npos)
      << pane;
}

}  // namespace
