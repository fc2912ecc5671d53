#include "utility/command_line.h"

#include <cstring>
#include <string>

#include "platform/console_driver.h"
#include "utility/console.h"

namespace utility {

namespace {

// Identifies this file in the location of a "Runtime error" line.
constexpr uint16_t kCommandLineModule = 0x0003;
constexpr int kUsageExitCode = 2;

// Help and version are for the Linux user, so they end lines the Linux way.
void Answer(const std::string& text) {
  int error = platform::WriteScreen(text.data(), text.size());
  if (error == 0) error = platform::FlushScreen();
  if (error != 0) StopOnFailedIo(error, kCommandLineModule, __LINE__);
}

void Refuse(const UtilityDescription& utility) {
  std::string usage = std::string("usage: ") + utility.name + " [--help | --version]\n";
  platform::WriteErrorOutput(usage.data(), usage.size());
}

}  // namespace

bool AnswerCommandLine(int argc, char** argv, const UtilityDescription& utility, int& exitCode) {
  if (argc <= 1) return false;
  exitCode = 0;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::string help = utility.help ? utility.help : utility.name;
    if (help.empty() || help.back() != '\n') help += '\n';
    Answer(help);
  } else if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    Answer(std::string(utility.name) + " " + BBS_VERSION + "\n");
  } else {
    Refuse(utility);
    exitCode = kUsageExitCode;
  }
  return true;
}

}  // namespace utility
