// rmutil's commands. Each checks its own operands, writes its messages
// (errors on standard error, one line each) and returns the exit code.
#pragma once

#include <string>

#include "tools/command_line.h"
#include "tools/output_file.h"

namespace rmutil {

constexpr int kExitDone = 0;
constexpr int kExitRefused = 1;  // some records refused, or damage found
constexpr int kExitError = 2;    // usage, file or format error

// The whole usage, and one command's line of it.
extern const char kUsage[];
extern const char kCreateUsage[];
extern const char kLoadUsage[];
extern const char kSaveUsage[];
extern const char kStatUsage[];
extern const char kDumpUsage[];
extern const char kRecoverUsage[];
extern const char kCheckUsage[];

// "rmutil: usage: " + `usageLine` + "; see rmutil --help" on standard
// error; kExitError.
int UsageError(const char* usageLine);

// "rmutil: " + `problem` + "; see rmutil --help" on standard error, the one
// line of every usage error; kExitError.
int UsageProblem(const std::string& problem);

// `screen` is standard output.
int CreateCommand(const CommandLine& line);
int LoadCommand(const CommandLine& line, OutputFile& screen);
int SaveCommand(const CommandLine& line);
int StatCommand(const CommandLine& line, OutputFile& screen);
int DumpCommand(const CommandLine& line, OutputFile& screen);
int RecoverCommand(const CommandLine& line, OutputFile& screen);
int CheckCommand(const CommandLine& line, OutputFile& screen);

}  // namespace rmutil
