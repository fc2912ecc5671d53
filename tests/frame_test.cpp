// The frame as a built program shows it: the line without a record manager,
// the command line that touches nothing, the stop on a failed screen write
// and Ctrl-C without a terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <span>
#include <string>

#include "recordmanager/record_manager.h"
#include "tests/support/program_runner.h"

namespace {

using testsupport::ProgramInput;
using testsupport::ProgramRun;
using testsupport::RunProgram;
using testsupport::ScratchDirectory;

bool IsEmptyDirectory(const std::filesystem::path& path) { return std::filesystem::is_empty(path); }

TEST(FrameEndToEndTest, AbsentRecordManagerWritesTheLineAndMakesNoRequest) {
  for (const char* program : {"frame_absent_probe", "frame_absent_clearing_probe"}) {
    ScratchDirectory directory;
    ProgramRun run = RunProgram(program, directory.path());
    EXPECT_EQ(run.exitCode, 0) << program;
    // Into a pipe the clearing utility writes no clear sequence either.
    EXPECT_EQ(run.screen, "BTRIEVE.COM not loaded!\r\n") << program;
    EXPECT_EQ(run.errors, "word reads 1, interrupts 0\n") << program;
    EXPECT_TRUE(IsEmptyDirectory(directory.path())) << program;
  }
}

TEST(FrameEndToEndTest, CommandLineTouchesNothing) {
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string screen;
    std::string errors;
  } cases[] = {
      {{"--help"}, 0, "frame_work_probe: creates PROBE.BTR and REACHED.END in the current directory.\n", ""},
      {{"--version"}, 0, "frame_work_probe 1.0.0\n", ""},
      {{"--bogus"}, 2, "", "usage: frame_work_probe [--help | --version]\n"},
      {{"PROBE.BTR"}, 2, "", "usage: frame_work_probe [--help | --version]\n"},
      {{"--version", "x"}, 2, "", "usage: frame_work_probe [--help | --version]\n"},
  };
  for (const auto& c : cases) {
    ScratchDirectory directory;
    ProgramInput input;
    input.arguments = c.arguments;
    ProgramRun run = RunProgram("frame_work_probe", directory.path(), input);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments[0];
    EXPECT_EQ(run.screen, c.screen) << c.arguments[0];
    EXPECT_EQ(run.errors, c.errors) << c.arguments[0];
    EXPECT_TRUE(IsEmptyDirectory(directory.path())) << c.arguments[0];
  }
}

TEST(FrameEndToEndTest, WithoutArgumentsTheWorkRuns) {
  ScratchDirectory directory;
  ProgramInput input;
  input.standardInput = "2\n";
  ProgramRun run = RunProgram("frame_work_probe", directory.path(), input);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.screen, "2\r\nCreate status = 0\r\nline 1\r\nline 2\r\n");
  EXPECT_TRUE(std::filesystem::exists(directory / "PROBE.BTR"));
  EXPECT_TRUE(std::filesystem::exists(directory / "REACHED.END"));
}

const std::regex kDiskFullStop("Runtime error 028 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");

TEST(FrameEndToEndTest, ScreenOnAFullDiskStopsWithTheRuntimeError) {
  ScratchDirectory directory;
  ProgramInput input;
  input.standardOutputPath = "/dev/full";
  ProgramRun run = RunProgram("frame_absent_probe", directory.path(), input);
  EXPECT_EQ(run.exitCode, 28);
  EXPECT_TRUE(std::regex_match(run.errors, kDiskFullStop)) << run.errors;
}

// The stop comes at the write that failed: the work goes no further.
TEST(FrameEndToEndTest, FailedWriteInTheMiddleOfTheWorkStopsAtOnce) {
  ScratchDirectory directory;
  ProgramInput input;
  input.standardOutputPath = "/dev/full";
  input.standardInput = "20000\n";
  ProgramRun run = RunProgram("frame_work_probe", directory.path(), input);
  EXPECT_EQ(run.exitCode, 28);
  EXPECT_TRUE(std::regex_match(run.errors, kDiskFullStop)) << run.errors;
  EXPECT_TRUE(std::filesystem::exists(directory / "PROBE.BTR"));
  EXPECT_FALSE(std::filesystem::exists(directory / "REACHED.END"));
}

TEST(FrameEndToEndTest, HelpIntoAFullDiskIsAFailedWriteToo) {
  ScratchDirectory directory;
  ProgramInput input;
  input.arguments = {"--help"};
  input.standardOutputPath = "/dev/full";
  ProgramRun run = RunProgram("frame_work_probe", directory.path(), input);
  EXPECT_EQ(run.exitCode, 28);
  EXPECT_TRUE(std::regex_match(run.errors, kDiskFullStop)) << run.errors;
}

// Runs `program` with its screen going into a pipe that nobody reads any
// more; returns the exit code and what it wrote on standard error.
int RunIntoClosedPipe(const std::string& program, std::string& errors, const char* argument = nullptr) {
  int screen[2], error[2];
  if (pipe(screen) != 0 || pipe(error) != 0) return -1;
  close(screen[0]);
  pid_t child = fork();
  if (child == 0) {
    // The program must ignore SIGPIPE itself, not inherit it ignored.
    signal(SIGPIPE, SIG_DFL);
    dup2(screen[1], 1);
    dup2(error[1], 2);
    close(screen[1]);
    close(error[0]);
    close(error[1]);
    std::string path = testsupport::ProgramPath(program).string();
    execl(path.c_str(), path.c_str(), argument, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(screen[1]);
  close(error[1]);
  char buffer[512];
  ssize_t got;
  while ((got = read(error[0], buffer, sizeof buffer)) > 0) errors.append(buffer, static_cast<size_t>(got));
  close(error[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A closed pipe is a failed write like any other, not a silent death.
TEST(FrameEndToEndTest, ScreenIntoAClosedPipeStopsWithTheRuntimeError) {
  std::string errors;
  EXPECT_EQ(RunIntoClosedPipe("frame_absent_probe", errors), 32);
  EXPECT_TRUE(std::regex_match(errors, std::regex("Runtime error 032 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"))) << errors;
}

// --help and --version write like everything else: into a closed pipe
// they stop with the runtime error, never die of SIGPIPE.
TEST(FrameEndToEndTest, HelpAndVersionIntoAClosedPipeStopWithTheRuntimeError) {
  for (const char* program :
       {"mailfix", "mailconv", "mailpurge", "userconv", "usernew", "bullconv", "fwdnew", "fwdload"}) {
    for (const char* argument : {"--help", "--version"}) {
      std::string errors;
      EXPECT_EQ(RunIntoClosedPipe(program, errors, argument), 32) << program << " " << argument;
      EXPECT_TRUE(std::regex_match(errors, std::regex("Runtime error 032 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
          << program << " " << argument << ": " << errors;
    }
  }
}

TEST(FrameEndToEndTest, BreakStopsRightAfterTheNextOutput) {
  ScratchDirectory directory;
  ProgramRun run = RunProgram("break_probe", directory.path());
  EXPECT_EQ(run.exitCode, 255);
  // The empty keyboard line is echoed; "three" is never written.
  EXPECT_EQ(run.screen, "\r\none\r\ntwo^C\r\n");
  EXPECT_EQ(run.errors, "");
}

// Accelerated writes are flushed on the way out, though the file is never
// closed: a Ctrl-C loses nothing already reported.
TEST(FrameEndToEndTest, BreakKeepsAnAcceleratedInsert) {
  ScratchDirectory directory;
  ProgramInput input;
  input.standardInput = "insert\n";
  ProgramRun run = RunProgram("break_probe", directory.path(), input);
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(run.screen, "insert\r\nCreate status = 0\r\nOpen status = 0\r\nInsert status = 0\r\none\r\ntwo^C\r\n");
  std::unique_ptr<recordmanager::RecordFile> file;
  ASSERT_EQ(recordmanager::OpenFile((directory / "PROBE.BTR").string(), recordmanager::kOpenReadOnly, file), 0);
  std::span<const uint8_t> record;
  ASSERT_EQ(file->GetFirst(0, record), 0);
  EXPECT_EQ(std::string(record.begin(), record.end()), std::string("\x01\x00\x00\x00"
                                                                   "ABCD",
                                                                   8));
  EXPECT_EQ(file->GetNext(0, record), 9);
  file->Close();
}

TEST(FrameEndToEndTest, KeyboardLineFromAPipeIsEchoed) {
  ScratchDirectory directory;
  ProgramInput input;
  input.standardInput = "FORWARD.LST\r\n";
  ProgramRun run = RunProgram("keyboard_wait_probe", directory.path(), input);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.screen, "Enter Forward File Name : FORWARD.LST\r\ngot [FORWARD.LST]\r\n");
}

}  // namespace
