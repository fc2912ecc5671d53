// The console operations every screen line is made of. Each one checks its
// output and stops the program on a failed write, and honours a pending
// Ctrl-Break right after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace utility {

void WriteText(const char* text);
// A fixed-length character field, all of it, trailing blanks included.
void WriteField(std::span<const uint8_t> field);
// Statuses and other signed 16-bit values: "-1" for 65535.
void WriteNumber(int16_t value);
// Unsigned 16-bit fields such as message numbers.
void WriteNumber(uint16_t value);
void EndLine();

// The frame's own: clears the screen (bullconv and fwdload), and writes out
// what is still buffered before the program ends.
void ClearScreen();
void FlushScreen();

// One line from the keyboard, without its line end (fwdload's prompt).
std::string ReadKeyboardLine();

// Raw bytes of the keyboard input after the last line ReadKeyboardLine gave
// (fwdload's forward list from standard input). Returns 0 or the errno of a
// failed read; `count` 0 is the end of input.
int ReadKeyboardBytes(std::span<uint8_t> into, size_t& count);

// The stop on a failed I/O operation: writes "Runtime error NNN at SSSS:OOOO."
// and ends the program with `errorCode`. `module` and `line` identify the
// failing statement.
[[noreturn]] void StopOnFailedIo(int errorCode, uint16_t module, uint16_t line);

// Ends the program at once with `exitCode`, output flushed, files left as
// they are (fwdload's failed Opens).
[[noreturn]] void StopProgram(int exitCode);

// The name that starts every line on standard error ("userconv"); the frame
// sets it.
void NameProgram(const char* name);

// One line on standard error for the Linux operator, not part of the
// screen: the program's name, ": ", `text` and LF.
void WriteErrorLine(const std::string& text);

}  // namespace utility
