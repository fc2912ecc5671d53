// rmutil: the record manager's maintenance tool. See kUsage in usage.cpp.
#include <signal.h>

#include <string>
#include <vector>

#include "platform/reason_line.h"
#include "platform/record_manager_door.h"
#include "tools/commands.h"

using namespace rmutil;

static int RunCommand(const CommandLine& line, OutputFile& screen) {
  if (line.command == "create") return CreateCommand(line);
  if (line.command == "load") return LoadCommand(line, screen);
  if (line.command == "save") return SaveCommand(line);
  if (line.command == "stat") return StatCommand(line, screen);
  if (line.command == "dump") return DumpCommand(line, screen);
  if (line.command == "recover") return RecoverCommand(line, screen);
  if (line.command == "check") return CheckCommand(line, screen);
  return UsageProblem("unknown command '" + line.command + "'");
}

int main(int argc, char** argv) {
  // A closed output pipe is then a failed write that is reported, not a
  // silent death halfway through a save.
  signal(SIGPIPE, SIG_IGN);
  platform::NameReasonLines("rmutil");
  platform::StartOneJobProgram();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(arguments, line, error)) return UsageProblem(error);
  OutputFile screen(1);
  if (line.help || line.version) {
    screen.Append(line.help ? std::string(kUsage) : std::string("rmutil ") + BBS_VERSION + "\n");
    return screen.Flush() ? kExitDone : kExitError;
  }
  if (line.command.empty()) return UsageProblem("no command given");
  int exitCode = RunCommand(line, screen);
  // A reader that has seen enough (`rmutil dump F | head`) is no failure.
  if (!screen.Flush() && !screen.closedPipe()) {
    ReportError(DescribeErrno("standard output", screen.error()));
    return kExitError;
  }
  return exitCode;
}
