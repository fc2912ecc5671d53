// Runs a built program in a scratch directory and collects what it wrote,
// for the end-to-end tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace testsupport {

struct ProgramRun {
  int exitCode = -1;   // the program's exit code, or 128 + signal
  std::string screen;  // standard output, byte for byte
  std::string errors;  // standard error
};

struct ProgramInput {
  std::vector<std::string> arguments;
  std::string standardInput;       // fed through a pipe, then closed
  std::string standardOutputPath;  // when set, standard output goes to this file (e.g. /dev/full)
  // Standard error goes to that file too, as `> log 2>&1` sends it: what
  // the program wrote, in the order it wrote it.
  bool errorsWithOutput = false;
};

// How the process starts, beyond its input.
struct ProgramStart {
  std::vector<int> closedDescriptors;  // of 0, 1 and 2: the program starts with these closed
  // When set, a run from root runs as this user and its group, from a copy of
  // the program in a directory every account may enter.
  int userId = -1;
  // When set, this file runs instead of bin/NAME.
  std::filesystem::path program;
};

// The path of a built program: bin/NAME in the build tree.
std::filesystem::path ProgramPath(const std::string& name);

ProgramRun RunProgram(const std::string& name, const std::filesystem::path& directory, const ProgramInput& input = {},
                      const ProgramStart& start = {});

// A shell command line, for the tests that run scripts and tools rather than
// one of our programs: its exit code (or 128 + signal) and standard output.
struct CommandRun {
  int exitCode = -1;
  std::string output;
};

CommandRun RunShell(const std::string& command);

// PATH in single quotes, for a command line (the tests' paths hold none).
std::string Quoted(const std::filesystem::path& path);

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

}  // namespace testsupport
