// A real terminal for the tests that need one: a tmux server of the test's
// own running an interactive shell in a pane of a fixed size, typed into
// and read back.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// Runs `command` through the shell and returns what it printed; its exit
// status goes to `exitCode` when one is asked for.
std::string CaptureCommand(const std::string& command, int* exitCode = nullptr);

class TerminalSession {
 public:
  // Whether tmux is installed at all; the tests skip without it.
  static bool Available();

  // A server of its own, named after `name` and this process, so that tests
  // running side by side never share one.
  explicit TerminalSession(const std::string& name);
  // Kills the server with every program still running in it.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Starts bash, prompting "ready>", in `directory`, in a pane of `columns`
  // by `rows`.
  void StartShell(const std::filesystem::path& directory, int columns, int rows);

  // The pane's lines, without their trailing blanks.
  std::string Pane();

  // Waits up to twenty seconds for `text` in the pane.
  bool WaitFor(const std::string& text);

  // Types `text` as it stands, then Enter.
  void Type(const std::string& text);
  // Types `text` as it stands.
  void TypeText(const std::string& text);
  // Sends keys by tmux's names for them ("C-c", "Enter").
  void SendKeys(const std::string& keys);

  // Types `command` for the shell, followed by the echo of its exit code as
  // "EXIT=N".
  void RunCommand(const std::string& command);
  // Waits for the exit code echoed after RunCommand. The typed command line
  // holds "EXIT=" too, so only a line that starts with it counts.
  bool WaitForExit() { return WaitFor("\nEXIT="); }

 private:
  std::string Tmux(const std::string& arguments);

  std::string socket_;
};

}  // namespace testsupport
