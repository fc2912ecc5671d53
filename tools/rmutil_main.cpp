// rmutil: the record manager's maintenance tool. See kUsage in usage.cpp.
#include <signal.h>

#include <string>
#include <vector>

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
  ReportError("unknown command " + line.command);
  ReportUsage();
  return kExitError;
}

int main(int argc, char** argv) {
  // A closed output pipe is then a failed write that is reported, not a
  // silent death halfway through a save.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(arguments, line, error)) {
    ReportError(error);
    ReportUsage();
    return kExitError;
  }
  OutputFile screen(1);
  if (line.help) {
    screen.Append(std::string(kUsage));
    return screen.Flush() ? kExitDone : kExitError;
  }
  if (line.command.empty()) {
    ReportUsage();
    return kExitError;
  }
  int exitCode = RunCommand(line, screen);
  if (!screen.Flush()) {
    ReportError(DescribeErrno("standard output", screen.error()));
    return kExitError;
  }
  return exitCode;
}
