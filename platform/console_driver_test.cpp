#include "platform/console_driver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

constexpr unsigned kChildSeconds = 10;

struct KeyboardOutcome {
  bool exited = false;  // false: killed, most likely by its alarm while stuck
  std::string line;
};

// Reads one keyboard line in a child whose standard input is a pipe that
// stays open, holding `typed`; a read that waits for more never returns.
KeyboardOutcome ReadLineInChild(const std::string& typed, bool breakPending) {
  int keys[2];
  int answer[2];
  if (pipe(keys) != 0 || pipe(answer) != 0) return {};
  if (write(keys[1], typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) return {};
  pid_t child = fork();
  if (child == 0) {
    alarm(kChildSeconds);
    dup2(keys[0], 0);
    close(answer[0]);
    OpenConsole();
    if (breakPending) raise(SIGINT);
    std::string line;
    int error = ReadKeyboardLine(line);
    if (write(answer[1], line.data(), line.size()) < 0) _exit(2);
    _exit(error == 0 ? 0 : 1);
  }
  close(answer[1]);
  close(keys[0]);
  KeyboardOutcome outcome;
  char buffer[256];
  ssize_t got;
  while ((got = read(answer[0], buffer, sizeof buffer)) > 0) outcome.line.append(buffer, static_cast<size_t>(got));
  int status = 0;
  waitpid(child, &status, 0);
  outcome.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  close(answer[0]);
  close(keys[1]);
  return outcome;
}

TEST(KeyboardWaitTest, APendingCtrlCEndsTheWaitBeforeItBegins) {
  KeyboardOutcome outcome = ReadLineInChild("", true);
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.line, "");
}

TEST(KeyboardWaitTest, ATypedLineIsReadWithoutItsLineEnd) {
  KeyboardOutcome outcome = ReadLineInChild("FWD.LST\r\nMORE", false);
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.line, "FWD.LST");
}

}  // namespace
}  // namespace platform
