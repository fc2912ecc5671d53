#include "utility/console.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console_driver.h"
#include "platform/reason_line.h"

namespace utility {

namespace {

// Identifies this file in the location of a "Runtime error" line.
constexpr uint16_t kConsoleModule = 0x0002;
constexpr int kBreakExitCode = 255;
constexpr char kLineEnd[] = "\r\n";

// A Ctrl-Break ends the program right after the output it interrupted; the
// open record-manager files are left as they are.
void HonourBreak() {
  if (!platform::BreakPending()) return;
  platform::DiscardKeyboardInput();
  static const char kBreakLine[] = "^C\r\n";
  if (platform::WriteScreen(kBreakLine, sizeof kBreakLine - 1) == 0) platform::FlushScreen();
  std::exit(kBreakExitCode);
}

void CheckScreen(int error, uint16_t line) {
  if (error != 0) StopOnFailedIo(error, kConsoleModule, line);
  HonourBreak();
}

// Unsigned magnitude of up to 16 bits, in decimal.
void WriteDecimal(bool negative, uint32_t magnitude, uint16_t line) {
  char digits[8];
  size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits[--at] = '-';
  CheckScreen(platform::WriteScreen(digits + at, sizeof digits - at), line);
}

}  // namespace

void WriteText(const char* text) { CheckScreen(platform::WriteScreen(text, std::strlen(text)), __LINE__); }

void WriteField(std::span<const uint8_t> field) {
  CheckScreen(platform::WriteScreen(field.data(), field.size()), __LINE__);
}

void WriteNumber(int16_t value) {
  int32_t wide = value;
  WriteDecimal(wide < 0, static_cast<uint32_t>(wide < 0 ? -wide : wide), __LINE__);
}

void WriteNumber(uint16_t value) { WriteDecimal(false, value, __LINE__); }

void EndLine() { CheckScreen(platform::WriteScreen(kLineEnd, sizeof kLineEnd - 1), __LINE__); }

void ClearScreen() { CheckScreen(platform::ClearScreen(), __LINE__); }

void FlushScreen() { CheckScreen(platform::FlushScreen(), __LINE__); }

std::string ReadKeyboardLine() {
  CheckScreen(platform::FlushScreen(), __LINE__);
  std::string line;
  int error = platform::ReadKeyboardLine(line);
  HonourBreak();
  if (error != 0) StopOnFailedIo(error, kConsoleModule, __LINE__);
  // Typed lines echo themselves on a terminal; a line from a file or a pipe
  // is shown so that the screen reads the same.
  if (!platform::KeyboardIsTerminal()) {
    CheckScreen(platform::WriteScreen(line.data(), line.size()), __LINE__);
    EndLine();
  }
  return line;
}

int ReadKeyboardBytes(std::span<uint8_t> into, size_t& count) {
  int error = platform::ReadKeyboardBytes(into.data(), into.size(), count);
  HonourBreak();
  return error;
}

void StopOnFailedIo(int errorCode, uint16_t module, uint16_t line) {
  platform::DiscardScreenOutput();
  char message[64];
  int length = std::snprintf(message, sizeof message, "Runtime error %03d at %04X:%04X.\r\n", errorCode,
                             static_cast<unsigned>(module), static_cast<unsigned>(line));
  if (length > 0) platform::WriteErrorOutput(message, static_cast<size_t>(length));
  std::exit(errorCode);
}

void StopProgram(int exitCode) {
  FlushScreen();
  std::exit(exitCode);
}

void NameProgram(const char* name) { platform::NameReasonLines(name); }

// The screen so far goes out first, so that a log of both streams reads in
// order; a screen that cannot take it stops the program as any failed
// screen write does, once the reason is out.
void WriteErrorLine(const std::string& text) {
  int error = platform::WriteReasonLine(text);
  if (error != 0) StopOnFailedIo(error, kConsoleModule, __LINE__);
}

}  // namespace utility
