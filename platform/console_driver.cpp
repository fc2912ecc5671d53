#include "platform/console_driver.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "recordmanager/mapping_guard.h"

namespace platform {
namespace {

constexpr int kScreenFd = 1;
constexpr int kKeyboardFd = 0;
constexpr int kErrorFd = 2;
constexpr size_t kScreenBufferSize = 64 * 1024;
constexpr size_t kKeyboardBufferSize = 4096;
constexpr char kClearSequence[] = "\x1b[H\x1b[2J";
constexpr char kTerminalEnter = '\n';
constexpr char kCarriageReturn = '\r';

volatile sig_atomic_t breakPending = 0;

struct Screen {
  bool detected = false;
  bool isTerminal = false;
  std::string* capture = nullptr;
  size_t used = 0;
  char buffer[kScreenBufferSize];
};

struct Keyboard {
  bool detected = false;
  bool isTerminal = false;
  const std::string* supplied = nullptr;
  size_t suppliedRead = 0;
  size_t start = 0;
  size_t end = 0;
  bool endOfInput = false;
  char buffer[kKeyboardBufferSize];
};

Screen screen;
Keyboard keyboard;

struct termios savedTerminal;
bool terminalChanged = false;

void NoteBreak(int) { breakPending = 1; }

void DetectScreen() {
  if (screen.detected) return;
  screen.isTerminal = isatty(kScreenFd) == 1;
  screen.detected = true;
}

void DetectKeyboard() {
  if (keyboard.detected) return;
  keyboard.isTerminal = isatty(kKeyboardFd) == 1;
  keyboard.detected = true;
}

// Only async-signal-safe calls: it also runs in the fatal-signal handler.
void RestoreTerminal() {
  if (terminalChanged) tcsetattr(kKeyboardFd, TCSANOW, &savedTerminal);
  terminalChanged = false;
}

// Signals that end the program by default and can be caught: the terminal
// gets its settings back before the program dies of them.
constexpr int kFatalSignals[] = {SIGHUP, SIGQUIT, SIGTERM, SIGABRT, SIGSEGV, SIGBUS, SIGFPE,
                                 SIGILL, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ};

void RestoreTerminalAndDie(int signalNumber) {
  RestoreTerminal();
  // The handler was reset on entry, so the signal, raised again, does what
  // it would have done without us once the handler returns.
  raise(signalNumber);
}

void RestoreTerminalOnFatalSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RestoreTerminalAndDie;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signalNumber : kFatalSignals) {
    struct sigaction previous;
    if (sigaction(signalNumber, nullptr, &previous) != 0) continue;
    // A signal ignored by whoever started us stays ignored, and one that
    // already has a handler keeps it: the record manager's bus-error guard
    // restores the terminal through SetBeforeStop before its own stop.
    if (previous.sa_handler != SIG_DFL) continue;
    sigaction(signalNumber, &action, nullptr);
  }
}

// The DOS keyboard's habits at a terminal: Ctrl-Z is the character 26, not a
// job-control stop that would leave the program suspended with its files
// locked; and the terminal does not echo "^C" itself, since we write it.
// Enter stays a line end for the terminal's line editing and echo; the
// keyboard turns it into the CR it was (see DeliverEnterAsCarriageReturn).
void SetDosKeyboard() {
  if (keyboard.supplied || !keyboard.isTerminal || terminalChanged) return;
  if (tcgetattr(kKeyboardFd, &savedTerminal) != 0) return;
  struct termios dos = savedTerminal;
  dos.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
  dos.c_cc[VSUSP] = _POSIX_VDISABLE;
  RestoreTerminalOnFatalSignals();
  recordmanager::SetBeforeStop(RestoreTerminal);
  // Marked first, so that a signal arriving right after the change finds
  // something to restore.
  terminalChanged = true;
  if (tcsetattr(kKeyboardFd, TCSANOW, &dos) != 0) {
    terminalChanged = false;
    return;
  }
  std::atexit(RestoreTerminal);
}

// A terminal hands over Enter as LF; the DOS keyboard gave CR, which is
// what ends a line of a forward list typed at the keyboard.
void DeliverEnterAsCarriageReturn(char* bytes, size_t length) {
  if (!keyboard.isTerminal) return;
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] == kTerminalEnter) bytes[i] = kCarriageReturn;
  }
}

int WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return 0;
}

bool EndsALine(const void* bytes, size_t length) { return std::memchr(bytes, '\n', length) != nullptr; }

// Waits until the keyboard has something to read; false once a Ctrl-C is
// pending or on a failure (`error`). SIGINT stays blocked from the check of
// the flag until the wait has begun, so that a Ctrl-C pressed just before a
// blocking read cannot be missed until the next Enter.
bool WaitForKeyboard(int& error) {
  sigset_t interrupt;
  sigset_t previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  if (sigprocmask(SIG_BLOCK, &interrupt, &previous) != 0) return !breakPending;
  int ready = 0;
  while (!breakPending) {
    struct pollfd wait = {kKeyboardFd, POLLIN, 0};
    ready = ppoll(&wait, 1, nullptr, &previous);
    if (ready >= 0 || errno != EINTR) break;
  }
  int pollError = errno;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (breakPending) return false;
  if (ready < 0) {
    error = pollError;
    return false;
  }
  return true;
}

// Refills the keyboard buffer; false at end of input or on a failure (`error`).
bool FillKeyboard(int& error) {
  keyboard.start = 0;
  keyboard.end = 0;
  if (keyboard.supplied) {
    size_t left = keyboard.supplied->size() - keyboard.suppliedRead;
    size_t take = left < kKeyboardBufferSize ? left : kKeyboardBufferSize;
    std::memcpy(keyboard.buffer, keyboard.supplied->data() + keyboard.suppliedRead, take);
    keyboard.suppliedRead += take;
    keyboard.end = take;
    DeliverEnterAsCarriageReturn(keyboard.buffer, take);
    return take > 0;
  }
  for (;;) {
    if (!WaitForKeyboard(error)) return false;
    ssize_t got = read(kKeyboardFd, keyboard.buffer, kKeyboardBufferSize);
    if (got > 0) {
      keyboard.end = static_cast<size_t>(got);
      DeliverEnterAsCarriageReturn(keyboard.buffer, keyboard.end);
      return true;
    }
    if (got == 0) return false;
    if (errno != EINTR) {
      error = errno;
      return false;
    }
    if (breakPending) return false;
  }
}

}  // namespace

void IgnoreClosedPipes() { signal(SIGPIPE, SIG_IGN); }

void OpenConsole() {
  DetectScreen();
  DetectKeyboard();
  IgnoreClosedPipes();
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = NoteBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a Ctrl-C must end a wait for the keyboard
  sigaction(SIGINT, &action, nullptr);
  SetDosKeyboard();
}

bool ScreenIsTerminal() {
  DetectScreen();
  return screen.isTerminal;
}

bool KeyboardIsTerminal() {
  DetectKeyboard();
  return keyboard.isTerminal;
}

int WriteScreen(const void* bytes, size_t length) {
  DetectScreen();
  if (screen.capture) {
    screen.capture->append(static_cast<const char*>(bytes), length);
    return 0;
  }
  if (screen.used + length > kScreenBufferSize) {
    int error = FlushScreen();
    if (error != 0) return error;
  }
  if (length > kScreenBufferSize) return WriteAll(kScreenFd, static_cast<const char*>(bytes), length);
  std::memcpy(screen.buffer + screen.used, bytes, length);
  screen.used += length;
  if (screen.isTerminal && EndsALine(bytes, length)) return FlushScreen();
  return 0;
}

int FlushScreen() {
  if (screen.capture || screen.used == 0) return 0;
  size_t length = screen.used;
  screen.used = 0;
  return WriteAll(kScreenFd, screen.buffer, length);
}

void DiscardScreenOutput() { screen.used = 0; }

int ClearScreen() {
  if (!ScreenIsTerminal()) return 0;
  return WriteScreen(kClearSequence, sizeof kClearSequence - 1);
}

int ReadKeyboardLine(std::string& line) {
  line.clear();
  int error = FlushScreen();
  if (error != 0) return error;
  DetectKeyboard();
  for (;;) {
    if (keyboard.start == keyboard.end) {
      if (keyboard.endOfInput || !FillKeyboard(error)) {
        keyboard.endOfInput = error == 0 && !breakPending;
        break;
      }
    }
    const char* from = keyboard.buffer + keyboard.start;
    size_t available = keyboard.end - keyboard.start;
    // At a terminal Enter has become CR; a line from a file or a pipe ends
    // at LF, with or without a CR before it.
    const void* newline = std::memchr(from, keyboard.isTerminal ? kCarriageReturn : '\n', available);
    size_t take = newline ? static_cast<size_t>(static_cast<const char*>(newline) - from) : available;
    line.append(from, take);
    keyboard.start += take;
    if (newline) {
      ++keyboard.start;
      break;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return error;
}

int ReadKeyboardBytes(void* bytes, size_t capacity, size_t& count) {
  count = 0;
  DetectKeyboard();
  int error = 0;
  if (keyboard.start == keyboard.end && (keyboard.endOfInput || !FillKeyboard(error))) {
    keyboard.endOfInput = error == 0 && !breakPending;
    return error;
  }
  size_t available = keyboard.end - keyboard.start;
  count = available < capacity ? available : capacity;
  std::memcpy(bytes, keyboard.buffer + keyboard.start, count);
  keyboard.start += count;
  return 0;
}

bool BreakPending() { return breakPending != 0; }

void DiscardKeyboardInput() {
  keyboard.start = keyboard.end = 0;
  if (!keyboard.supplied && KeyboardIsTerminal()) tcflush(kKeyboardFd, TCIFLUSH);
}

void CaptureScreen(std::string* sink, bool isTerminal) {
  screen.used = 0;
  screen.capture = sink;
  screen.isTerminal = sink ? isTerminal : isatty(kScreenFd) == 1;
  screen.detected = true;
}

void SupplyKeyboard(const std::string* input, bool isTerminal) {
  keyboard.supplied = input;
  keyboard.suppliedRead = 0;
  keyboard.start = keyboard.end = 0;
  keyboard.endOfInput = false;
  keyboard.isTerminal = input ? isTerminal : isatty(kKeyboardFd) == 1;
  keyboard.detected = true;
}

int WriteErrorOutput(const void* bytes, size_t length) {
  return WriteAll(kErrorFd, static_cast<const char*>(bytes), length);
}

void RaiseBreak() { breakPending = 1; }

}  // namespace platform
