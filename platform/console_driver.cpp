#include "platform/console_driver.h"

#include <cstring>

#include "platform/standard_console.h"

namespace platform {
namespace {

constexpr size_t kKeyboardBufferSize = 4096;
constexpr char kClearSequence[] = "\x1b[H\x1b[2J";
constexpr char kTerminalEnter = '\n';
constexpr char kCarriageReturn = '\r';

Console* boundConsole = nullptr;

// What was read from the keyboard and not yet handed on: ReadKeyboardLine
// reads ahead of its line end, and ReadKeyboardBytes gives that first.
struct Keyboard {
  size_t start = 0;
  size_t end = 0;
  bool endOfInput = false;
  char buffer[kKeyboardBufferSize];
};

Keyboard keyboard;

void ForgetReadAhead() {
  keyboard.start = keyboard.end = 0;
  keyboard.endOfInput = false;
}

// A terminal hands over Enter as LF; the DOS keyboard gave CR, which is
// what ends a line of a forward list typed at the keyboard.
void DeliverEnterAsCarriageReturn(char* bytes, size_t length) {
  if (!CurrentConsole().KeyboardIsTerminal()) return;
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] == kTerminalEnter) bytes[i] = kCarriageReturn;
  }
}

// Refills the read-ahead; false at the end of input, after a Ctrl-C or on
// a failure (`error`). The end of input is kept, so that nothing waits for
// the keyboard again after it.
bool FillKeyboard(int& error) {
  keyboard.start = keyboard.end = 0;
  if (keyboard.endOfInput) return false;
  size_t count = 0;
  error = CurrentConsole().ReadKeyboard(keyboard.buffer, kKeyboardBufferSize, count);
  if (error == 0 && count > 0) {
    keyboard.end = count;
    DeliverEnterAsCarriageReturn(keyboard.buffer, count);
    return true;
  }
  keyboard.endOfInput = error == 0 && !BreakPending();
  return false;
}

}  // namespace

Console& CurrentConsole() { return boundConsole ? *boundConsole : StandardConsole(); }

void BindConsole(Console* console) {
  boundConsole = console;
  ForgetReadAhead();
}

void OpenConsole() { CurrentConsole().Open(); }

bool KeyboardIsTerminal() { return CurrentConsole().KeyboardIsTerminal(); }

int WriteScreen(const void* bytes, size_t length) { return CurrentConsole().WriteScreen(bytes, length); }

int FlushScreen() { return CurrentConsole().FlushScreen(); }

void DiscardScreenOutput() { CurrentConsole().DiscardScreenOutput(); }

int ClearScreen() {
  if (!CurrentConsole().ScreenIsTerminal()) return 0;
  return WriteScreen(kClearSequence, sizeof kClearSequence - 1);
}

int ReadKeyboardLine(std::string& line) {
  line.clear();
  int error = FlushScreen();
  if (error != 0) return error;
  // At a terminal Enter has become CR; a line from a file or a pipe ends
  // at LF, with or without a CR before it.
  char lineEnd = KeyboardIsTerminal() ? kCarriageReturn : '\n';
  for (;;) {
    if (keyboard.start == keyboard.end && !FillKeyboard(error)) break;
    const char* from = keyboard.buffer + keyboard.start;
    size_t available = keyboard.end - keyboard.start;
    const void* found = std::memchr(from, lineEnd, available);
    size_t take = found ? static_cast<size_t>(static_cast<const char*>(found) - from) : available;
    line.append(from, take);
    keyboard.start += take;
    if (found) {
      ++keyboard.start;
      break;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return error;
}

int ReadKeyboardBytes(void* bytes, size_t capacity, size_t& count) {
  count = 0;
  int error = 0;
  if (keyboard.start == keyboard.end && !FillKeyboard(error)) return error;
  size_t available = keyboard.end - keyboard.start;
  count = available < capacity ? available : capacity;
  std::memcpy(bytes, keyboard.buffer + keyboard.start, count);
  keyboard.start += count;
  return 0;
}

bool BreakPending() { return CurrentConsole().BreakPending(); }

void DiscardKeyboardInput() {
  keyboard.start = keyboard.end = 0;
  CurrentConsole().DiscardTypedAhead();
}

}  // namespace platform
