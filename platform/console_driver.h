// The screen and keyboard of a utility on Linux, and its Ctrl-Break key.
//
// The devices stand behind `Console`: the production binding
// (standard_console.cpp) is standard output, buffered and flushed at each
// line end when it is a terminal, standard input, and Ctrl-C (SIGINT), which
// only raises a flag that the console operations look at after each piece
// of output. Tests bind a console of their own. Above the devices, this
// driver turns what the keyboard gives into the DOS keyboard's lines and
// bytes, the same whichever console is bound.
//
// Every operation that can fail returns 0 or the errno of the failure.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

class Console {
 public:
  virtual ~Console() = default;

  // Makes the devices ready for a run: Ctrl-C caught, a terminal keyboard
  // set up as the DOS keyboard was (Ctrl-Z a character, not a stop), its
  // settings restored at each way out. Once per run, before the first
  // output; the other operations work without it too.
  virtual void Open() = 0;

  virtual bool ScreenIsTerminal() = 0;
  virtual int WriteScreen(const void* bytes, size_t length) = 0;
  // Writes out what the screen holds back.
  virtual int FlushScreen() = 0;
  // Drops output held back that could not be written, so that nothing
  // tries again.
  virtual void DiscardScreenOutput() = 0;

  virtual bool KeyboardIsTerminal() = 0;
  // Waits for keyboard bytes and gives those there are, as the device hands
  // them over: at a terminal a typed line at a time, Enter as LF. `count` 0
  // is the end of input, or a Ctrl-C that ended the wait.
  virtual int ReadKeyboard(void* bytes, size_t capacity, size_t& count) = 0;
  // Throws away what was typed ahead and not yet read.
  virtual void DiscardTypedAhead() = 0;

  virtual bool BreakPending() = 0;
};

// The console every operation goes to: the production binding unless a
// test has bound another one.
Console& CurrentConsole();

// Binds `console` for the rest of the run; nullptr restores the production
// binding. Keyboard bytes read ahead from the console bound before are
// dropped. The caller keeps ownership.
void BindConsole(Console* console);

// Ignores SIGPIPE: a closed pipe is then a failed write, whose errno the
// program reports, not a silent death. First thing in main.
void IgnoreClosedPipes();

// The bound console's Open.
void OpenConsole();

bool KeyboardIsTerminal();

int WriteScreen(const void* bytes, size_t length);
int FlushScreen();
void DiscardScreenOutput();

// ESC [ H ESC [ 2 J, only on a terminal.
int ClearScreen();

// One line of the keyboard without its line end: Enter (CR) at a
// terminal, LF or CR LF from a file or a pipe. End of input before any
// character gives an empty line. Screen output is flushed first. A Ctrl-C
// while waiting ends the wait.
int ReadKeyboardLine(std::string& line);

// Raw keyboard bytes, starting with whatever ReadKeyboardLine read ahead
// of its line end: fwdload's forward list when it comes from standard input.
// `count` 0 is the end of input (or a Ctrl-C while waiting). At a terminal
// each Enter is a CR, as the DOS keyboard gave it.
int ReadKeyboardBytes(void* bytes, size_t capacity, size_t& count);

// Unbuffered, to standard error: the "Runtime error" line and the lines
// that tell the operator why something failed.
int WriteErrorOutput(const void* bytes, size_t length);

bool BreakPending();
// Throws away what was typed ahead, read or not.
void DiscardKeyboardInput();

}  // namespace platform
