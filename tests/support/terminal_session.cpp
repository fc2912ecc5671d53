/*
 * Drives tmux by one-shot shell commands: each call builds a command line, runs it through popen
 * and reads the output back, with the socket name tying the calls to one server. StartShell has to
 * come first, since typing and reading address the session it creates. Input goes out through
 * send-keys, and its effect is found by polling the pane.
 */
#include "tests/support/terminal_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace testsupport {

namespace {

constexpr const char* kSessionName = "test";
// 200 polls 100 ms apart make the twenty seconds, plus the time the captures take.
constexpr int kPolls = 200;
constexpr auto kPollInterval = std::chrono::milliseconds(100);

// `text` as one single-quoted shell word.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new one opened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

std::string CaptureCommand(const std::string& command, int* exitCode) {
  std::string output;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  int status = pclose(pipe);
  // This is the wait status from pclose, not the bare exit code; zero still means success.
  if (exitCode) *exitCode = status;
  return output;
}

bool TerminalSession::Available() {
  int status = 0;
  CaptureCommand("command -v tmux", &status);
  return status == 0;
}

TerminalSession::TerminalSession(const std::string& name) : socket_("bbs-" + name + "-" + std::to_string(getpid())) {}

TerminalSession::~TerminalSession() { Tmux("kill-server"); }

std::string TerminalSession::Tmux(const std::string& arguments) {
  // Started from inside a tmux, tmux would talk to that one instead.
  return CaptureCommand("env -u TMUX tmux -L " + socket_ + " " + arguments + " 2>&1");
}

void TerminalSession::StartShell(const std::filesystem::path& directory, int columns, int rows) {
  Tmux(std::string("new-session -d -s ") + kSessionName + " -x " + std::to_string(columns) + " -y " +
       std::to_string(rows) + " -c " + Quoted(directory.string()) + " " +
       Quoted("env PS1=ready\\> bash --norc --noprofile -i"));
}

std::string TerminalSession::Pane() { return Tmux(std::string("capture-pane -p -t ") + kSessionName); }

bool TerminalSession::WaitFor(const std::string& text) {
  for (int i = 0; i < kPolls; ++i) {
    if (Pane().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(kPollInterval);
  }
  return false;
}

void TerminalSession::TypeText(const std::string& text) {
  // With -l the text goes in letter by letter, so "Enter" is typed as a word and not pressed as a
  // key.
  Tmux(std::string("send-keys -t ") + kSessionName + " -l " + Quoted(text));
}

void TerminalSession::SendKeys(const std::string& keys) {
  // Left unquoted so that several key names parted by spaces are sent as several keys.
  Tmux(std::string("send-keys -t ") + kSessionName + " " + keys);
}

void TerminalSession::Type(const std::string& text) {
  TypeText(text);
  SendKeys("Enter");
}

void TerminalSession::RunCommand(const std::string& command) { Type(command + "; echo EXIT=$?"); }

}  // namespace testsupport
