/*
 * Appends output to the test's screen string and hands out its keyboard string in pieces, keeping
 * one read position that discarding typed-ahead keys also moves.
 */
#include "tests/support/scripted_console.h"

#include <algorithm>
#include <cstring>

namespace platform {

int ScriptedConsole::WriteScreen(const void* bytes, size_t length) {
  screen_.append(static_cast<const char*>(bytes), length);
  return 0;
}

int ScriptedConsole::ReadKeyboard(void* bytes, size_t capacity, size_t& count) {
  screenAtKeyboardReads_.push_back(screen_);
  count = 0;
  if (keyboardRead_ >= keyboard_.size() && setup_.ctrlCAfterLastKey) breakPending_ = true;
  if (breakPending_ || keyboardRead_ >= keyboard_.size()) return 0;
  size_t left = keyboard_.size() - keyboardRead_;
  // A piece size of 0 counts as 1, since a count of 0 would look like the end of input. With 10
  // bytes left, capacity 80 and piece 4, the read gives 4.
  count = std::min({capacity, setup_.keyboardPiece == 0 ? size_t{1} : setup_.keyboardPiece, left});
  if (setup_.keyboardIsTerminal) {
    size_t enter = keyboard_.find('\n', keyboardRead_);
    if (enter != std::string::npos) count = std::min(count, enter + 1 - keyboardRead_);
  }
  std::memcpy(bytes, keyboard_.data() + keyboardRead_, count);
  keyboardRead_ += count;
  return 0;
}

// Only a terminal has keys typed ahead; a file or a pipe keeps its bytes.
void ScriptedConsole::DiscardTypedAhead() {
  if (setup_.keyboardIsTerminal) keyboardRead_ = keyboard_.size();
}

}  // namespace platform
