// The screen and keyboard of a utility on Linux: the screen is standard
// output, buffered and flushed at each line end when it is a terminal; the
// keyboard is standard input; Ctrl-Break is Ctrl-C, which only raises a flag
// that the console operations look at after each piece of output.
//
// Every operation that can fail returns 0 or the errno of the failure.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Ignores SIGPIPE: a closed pipe is then a failed write, whose errno the
// program reports, not a silent death. First thing in main.
void IgnoreClosedPipes();

// Finds out whether screen and keyboard are terminals, ignores SIGPIPE and
// catches Ctrl-C. A terminal keyboard is set up as the DOS keyboard was:
// Enter comes as CR (13) and Ctrl-Z as the character 26; its settings are
// restored at exit and on a fatal signal. Once per run, before the first
// output; the other operations work without it too.
void OpenConsole();

bool ScreenIsTerminal();
bool KeyboardIsTerminal();

int WriteScreen(const void* bytes, size_t length);
int FlushScreen();
// Drops output that could not be written, so that nothing tries again.
void DiscardScreenOutput();

// ESC [ H ESC [ 2 J, only on a terminal.
int ClearScreen();

// One line of standard input without its line end: Enter (CR) at a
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
// Throws away what was typed ahead on a terminal keyboard.
void DiscardKeyboardInput();

// Test hooks. CaptureScreen sends screen output into `sink` (nullptr: back
// to standard output), playing a terminal when `isTerminal`. SupplyKeyboard
// reads keyboard lines from `input` (nullptr: back to standard input).
void CaptureScreen(std::string* sink, bool isTerminal);
void SupplyKeyboard(const std::string* input, bool isTerminal);
// As if Ctrl-C had been pressed.
void RaiseBreak();

}  // namespace platform
