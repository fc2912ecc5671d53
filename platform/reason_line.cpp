/*
 * Builds the whole line first, then flushes the screen and writes the line even if that flush
 * failed.
 */
#include "platform/reason_line.h"

#include <cerrno>

#include "platform/console_driver.h"

namespace platform {
namespace {

// Only the pointer is kept, so the name must outlive the later reason lines.
const char* programName = nullptr;

}  // namespace

void NameReasonLines(const char* program) { programName = program; }

int WriteReasonLine(const std::string& text) {
  std::string line =
      std::string(programName != nullptr ? programName : program_invocation_short_name) + ": " + text + "\n";
  int screenError = FlushScreen();
  WriteErrorOutput(line.data(), line.size());
  return screenError;
}

}  // namespace platform
