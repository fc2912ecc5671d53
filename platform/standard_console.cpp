#include "platform/standard_console.h"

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

volatile sig_atomic_t breakPending = 0;

struct termios savedTerminal;
bool terminalChanged = false;

void NoteBreak(int) { breakPending = 1; }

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
// console driver turns it into the CR it was.
void SetDosKeyboard() {
  if (terminalChanged) return;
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

void CatchBreak() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = NoteBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a Ctrl-C must end a wait for the keyboard
  sigaction(SIGINT, &action, nullptr);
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

// Standard output and input as they were when the run started; whether
// each is a terminal is asked once.
class StandardDevices : public Console {
 public:
  void Open() override {
    ScreenIsTerminal();
    IgnoreClosedPipes();
    CatchBreak();
    if (KeyboardIsTerminal()) SetDosKeyboard();
  }

  bool ScreenIsTerminal() override {
    if (!screenDetected_) screenIsTerminal_ = isatty(kScreenFd) == 1;
    screenDetected_ = true;
    return screenIsTerminal_;
  }

  int WriteScreen(const void* bytes, size_t length) override {
    if (used_ + length > kScreenBufferSize) {
      int error = FlushScreen();
      if (error != 0) return error;
    }
    if (length > kScreenBufferSize) return WriteAll(kScreenFd, static_cast<const char*>(bytes), length);
    std::memcpy(screen_ + used_, bytes, length);
    used_ += length;
    if (ScreenIsTerminal() && EndsALine(bytes, length)) return FlushScreen();
    return 0;
  }

  int FlushScreen() override {
    if (used_ == 0) return 0;
    size_t length = used_;
    used_ = 0;
    return WriteAll(kScreenFd, screen_, length);
  }

  void DiscardScreenOutput() override { used_ = 0; }

  bool KeyboardIsTerminal() override {
    if (!keyboardDetected_) keyboardIsTerminal_ = isatty(kKeyboardFd) == 1;
    keyboardDetected_ = true;
    return keyboardIsTerminal_;
  }

  int ReadKeyboard(void* bytes, size_t capacity, size_t& count) override {
    count = 0;
    int error = 0;
    for (;;) {
      if (!WaitForKeyboard(error)) return error;
      ssize_t got = read(kKeyboardFd, bytes, capacity);
      if (got >= 0) {
        count = static_cast<size_t>(got);
        return 0;
      }
      if (errno != EINTR) return errno;
      if (breakPending) return 0;
    }
  }

  void DiscardTypedAhead() override {
    if (KeyboardIsTerminal()) tcflush(kKeyboardFd, TCIFLUSH);
  }

  bool BreakPending() override { return breakPending != 0; }

 private:
  bool screenDetected_ = false;
  bool screenIsTerminal_ = false;
  bool keyboardDetected_ = false;
  bool keyboardIsTerminal_ = false;
  size_t used_ = 0;
  char screen_[kScreenBufferSize];
};

StandardDevices standardDevices;

}  // namespace

Console& StandardConsole() { return standardDevices; }

void IgnoreClosedPipes() { signal(SIGPIPE, SIG_IGN); }

int WriteErrorOutput(const void* bytes, size_t length) {
  return WriteAll(kErrorFd, static_cast<const char*>(bytes), length);
}

}  // namespace platform
