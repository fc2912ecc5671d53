#include "platform/console_driver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/scripted_console.h"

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

std::string ReadAllBytes() {
  std::string bytes;
  char buffer[8];
  size_t count = 0;
  while (ReadKeyboardBytes(buffer, sizeof buffer, count) == 0 && count > 0) bytes.append(buffer, count);
  return bytes;
}

// Once the keyboard has said its input is at an end (Ctrl-D at a
// terminal), nothing waits on it again: the prompt after it gets an empty
// line at once.
TEST(ConsoleDriverTest, TheEndOfInputIsKept) {
  std::string screen;
  std::string keyboard = "FWD.LST\n";
  ScriptedConsole console(screen, keyboard, {.keyboardIsTerminal = true});
  ScopedConsoleBinding binding(console);
  std::string line;
  ASSERT_EQ(ReadKeyboardLine(line), 0);
  EXPECT_EQ(line, "FWD.LST");
  EXPECT_EQ(ReadAllBytes(), "");
  size_t readsAtTheEnd = console.screenAtKeyboardReads().size();
  ASSERT_EQ(ReadKeyboardLine(line), 0);
  EXPECT_EQ(line, "");
  EXPECT_EQ(ReadAllBytes(), "");
  EXPECT_EQ(console.screenAtKeyboardReads().size(), readsAtTheEnd);
}

// What one console's keyboard gave and no one read is not handed out by
// the next one bound.
TEST(ConsoleDriverTest, BindingAConsoleDropsWhatWasReadAhead) {
  std::string screen;
  std::string first = "ANSWER\nLEFT OVER\n";
  std::string second = "NEXT\n";
  ScriptedConsole before(screen, first);
  ScriptedConsole after(screen, second);
  std::string line;
  {
    ScopedConsoleBinding binding(before);
    ASSERT_EQ(ReadKeyboardLine(line), 0);
    EXPECT_EQ(line, "ANSWER");
  }
  ScopedConsoleBinding binding(after);
  EXPECT_EQ(ReadAllBytes(), "NEXT\n");
}

// After a Ctrl-C the keys read ahead are gone, and at a terminal those
// typed ahead too; a pipe keeps what it was not yet asked for.
TEST(ConsoleDriverTest, DiscardingKeyboardInputDropsWhatWasTypedAhead) {
  struct Case {
    bool terminal;
    std::string left;
  };
  for (const Case& c : {Case{true, ""}, Case{false, "C\n"}}) {
    std::string screen;
    std::string keyboard = "A\nB\nC\n";
    ScriptedConsole console(screen, keyboard, {.keyboardIsTerminal = c.terminal, .keyboardPiece = 4});
    ScopedConsoleBinding binding(console);
    std::string line;
    ASSERT_EQ(ReadKeyboardLine(line), 0);
    EXPECT_EQ(line, "A");
    DiscardKeyboardInput();
    EXPECT_EQ(ReadAllBytes(), c.left) << c.terminal;
  }
}

}  // namespace
}  // namespace platform
