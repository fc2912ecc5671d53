// A console whose screen a test reads and whose keyboard it types on: the
// screen's output goes into a string, the keyboard gives a string, as a
// terminal or as a file or pipe would, and Ctrl-C is pressed when the test
// says so.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/console_driver.h"

namespace platform {

struct ScriptedConsoleSetup {
  bool screenIsTerminal = false;
  // A terminal keyboard hands over one typed line per read, Enter as LF, as
  // a terminal's line editing does.
  bool keyboardIsTerminal = false;
  // At most this many keyboard bytes per read, as a pipe written to in
  // small pieces gives them.
  size_t keyboardPiece = 4096;
  // Once every key is read, the operator presses Ctrl-C instead of ending
  // the input.
  bool ctrlCAfterLastKey = false;
};

class ScriptedConsole : public Console {
 public:
  // The screen's output is appended to `screen`. The keyboard gives
  // `keyboard` from its first byte on, as far as it is asked, so a test may
  // fill it in after binding; its end is the end of input.
  ScriptedConsole(std::string& screen, const std::string& keyboard, ScriptedConsoleSetup setup = {})
      : screen_(screen), keyboard_(keyboard), setup_(setup) {}

  void Open() override { ++opens_; }
  bool ScreenIsTerminal() override { return setup_.screenIsTerminal; }
  int WriteScreen(const void* bytes, size_t length) override;
  int FlushScreen() override { return 0; }
  void DiscardScreenOutput() override {}
  bool KeyboardIsTerminal() override { return setup_.keyboardIsTerminal; }
  int ReadKeyboard(void* bytes, size_t capacity, size_t& count) override;
  void DiscardTypedAhead() override;
  bool BreakPending() override { return breakPending_; }

  // As if Ctrl-C had been pressed.
  void RaiseBreak() { breakPending_ = true; }

  int opens() const { return opens_; }
  // The screen as it stood at each read of the keyboard, in order: what the
  // operator had seen before typing on.
  const std::vector<std::string>& screenAtKeyboardReads() const { return screenAtKeyboardReads_; }

 private:
  std::string& screen_;
  const std::string& keyboard_;
  ScriptedConsoleSetup setup_;
  size_t keyboardRead_ = 0;
  bool breakPending_ = false;
  int opens_ = 0;
  std::vector<std::string> screenAtKeyboardReads_;
};

// Binds a console for the life of the object and restores the production
// binding after it.
class ScopedConsoleBinding {
 public:
  explicit ScopedConsoleBinding(Console& console) { BindConsole(&console); }
  ~ScopedConsoleBinding() { BindConsole(nullptr); }
  ScopedConsoleBinding(const ScopedConsoleBinding&) = delete;
  ScopedConsoleBinding& operator=(const ScopedConsoleBinding&) = delete;
};

}  // namespace platform
