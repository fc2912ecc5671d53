// fwdload in a real terminal: a tmux session runs it in an interactive
// shell; the test types the forward list's name and reads the pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bulletins_fixtures.h"
#include "tests/support/program_runner.h"

namespace {

using bulletinfixtures::Bytes;
using bulletinfixtures::ForwardingRecord;
using bulletinfixtures::StationRecord;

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

class FwdloadTerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    int status = 0;
    Capture("command -v tmux", &status);
    if (status != 0) GTEST_SKIP() << "tmux is not installed";
    socket_ = "bbs-fwdload-" + std::to_string(getpid());
    directory_ = std::make_unique<testsupport::ScratchDirectory>();
  }

  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server");
  }

  std::string Tmux(const std::string& arguments) {
    return Capture("env -u TMUX tmux -L " + socket_ + " " + arguments + " 2>&1");
  }

  std::string Pane() { return Tmux("capture-pane -p -t load"); }

  // Waits up to twenty seconds for `text` in the pane (whose lines come
  // without their trailing blanks).
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (Pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  void Type(const std::string& line) {
    Tmux("send-keys -t load -l '" + line + "'");
    Tmux("send-keys -t load Enter");
  }

  std::string socket_;
  std::unique_ptr<testsupport::ScratchDirectory> directory_;
};

TEST_F(FwdloadTerminalTest, ClearsTheScreenAsksForTheListAndShowsItsLines) {
  testsupport::ScratchDirectory& directory = *directory_;
  bulletinfixtures::MakeFile(directory / "BULLSTNS.BTR", bulletinfixtures::StationFileSpec(),
                             {StationRecord("STNA", 1)});
  bulletinfixtures::MakeFile(directory / "BULLFWDS.BTR", bulletinfixtures::ForwardingFileSpec(),
                             {ForwardingRecord("ALL", {4})});
  testsupport::WriteFileBytes(directory / "FWD.LST", "F STNA\r\n$ALL\r\n$NEWS\r\n---\r\n");

  Tmux("new-session -d -s load -x 100 -y 30 -c '" + directory.path().string() +
       "' 'env PS1=ready\\> bash --norc --noprofile -i'");
  ASSERT_TRUE(WaitFor("ready>")) << Pane();
  Type("echo EARLIER-OUTPUT; " + testsupport::ProgramPath("fwdload").string() + "; echo EXIT=$?");
  ASSERT_TRUE(WaitFor("Enter Forward File Name :")) << Pane();
  // The screen was cleared: the prompt is on the top line, alone.
  std::string pane = Pane();
  EXPECT_EQ(pane.rfind("Enter Forward File Name :", 0), 0u) << pane;
  EXPECT_EQ(pane.find("EARLIER-OUTPUT"), std::string::npos) << pane;

  Type("FWD.LST");
  ASSERT_TRUE(WaitFor("EXIT=")) << Pane();
  pane = Pane();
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
