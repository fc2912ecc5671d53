/*
 * Runs the utility frame in-process against a scripted machine and console, and checks what
 * reaches the screen, standard error, the vector table and the interrupt gate. Each case binds its
 * own machine and screen before calling Run, because the frame finds both through global bindings.
 * The work procedures are plain functions without captures, so they report through a global
 * counter and the screen. The cases cover an absent record manager, a resident one, a request made
 * by the work, and command lines answered before the frame starts.
 */
#include "utility/frame.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/scripted_console.h"
#include "tests/support/scripted_machine.h"
#include "utility/callgate.h"
#include "utility/console.h"
#include "utility/operations.h"

namespace utility {

namespace {

// File-level because WorkProcedure is a bare function pointer and can carry no state; the tests
// that loop over cases reset it for each one.
int workRuns = 0;

// Leaves both a count and a screen line, so a test can tell that the work ran and where its output
// fell relative to the screen clearing.
void CountingWork() {
  ++workRuns;
  WriteText("working");
  EndLine();
}

// A work procedure that makes one request, to see the frame hand the
// machine through to the gate.
void RequestingWork() {
  ++workRuns;
  PositionBlock positionBlock{};
  FileNameKey name = MakeFileNameKey("BBSUSER.BTR");
  uint8_t record[41] = {};
  uint16_t dataLength = sizeof record;
  WriteText("Open status = ");
  WriteNumber(CallRecordManager(kOpOpen, positionBlock, AsBytes(record), dataLength, AsBytes(name), 0));
  EndLine();
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    workRuns = 0;
    CurrentGateState() = GateState{};
  }
  // The machines are locals of the test bodies and are gone by now, so the bindings are cleared
  // before another test could follow a stale pointer.
  void TearDown() override {
    platform::BindConsole(nullptr);
    platform::BindMachine(nullptr);
    CurrentGateState() = GateState{};
  }

  // Builds argc and argv as main would get them: for {"--help"} argc is 2 and argv holds "probe",
  // "--help" and a null pointer. The pointers lead into `arguments`, which must not change once
  // they are collected.
  int Run(std::vector<std::string> arguments, bool clearsScreen, WorkProcedure work) {
    arguments.insert(arguments.begin(), "probe");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const UtilityDescription utility = {"probe", "probe: does nothing to no file.", clearsScreen};
    return RunUtility(static_cast<int>(arguments.size()), argv.data(), utility, work);
  }

  // A fresh screen, a terminal or not, and no keyboard input.
  void BindScreen(bool isTerminal) {
    screen_.clear();
    auto console = std::make_unique<platform::ScriptedConsole>(
        screen_, keyboard_, platform::ScriptedConsoleSetup{.screenIsTerminal = isTerminal});
    // The new console is bound before the move below destroys the previous one, so the binding
    // does not point at a dead console between cases.
    platform::BindConsole(console.get());
    console_ = std::move(console);
  }

  // Declared before console_, which is constructed on these strings and is therefore destroyed
  // first.
  std::string screen_;
  std::string keyboard_;
  std::unique_ptr<platform::ScriptedConsole> console_;
};

// Cursor home, then erase the display. It is expected only where the utility asks for clearing and
// the screen is a terminal; redirected output stays free of escape sequences.
constexpr char kClear[] = "\x1b[H\x1b[2J";

TEST_F(FrameTest, AbsentRecordManagerGetsTheOneLine) {
  const struct {
    bool clearsScreen;
    bool terminal;
    std::string screen;
  } cases[] = {
      {false, false, "BTRIEVE.COM not loaded!\r\n"},
      {false, true, "BTRIEVE.COM not loaded!\r\n"},
      {true, false, "BTRIEVE.COM not loaded!\r\n"},
      {true, true, std::string(kClear) + "BTRIEVE.COM not loaded!\r\n"},
  };
  for (const auto& c : cases) {
    platform::ScriptedMachineSetup setup;
    setup.recordManagerResident = false;
    platform::ScriptedMachine machine(setup);
    platform::BindMachine(&machine);
    BindScreen(c.terminal);
    workRuns = 0;

    EXPECT_EQ(Run({}, c.clearsScreen, CountingWork), 0);
    EXPECT_EQ(screen_, c.screen) << c.clearsScreen << c.terminal;
    EXPECT_EQ(workRuns, 0);
    EXPECT_TRUE(machine.interrupts().empty());
    // The presence check is a single word read. Interrupt 0x7B has its vector at 0x7B * 4 =
    // 0x01EC, offset word first. The ASSERT stops the test before an empty list is indexed.
    ASSERT_EQ(machine.wordReads().size(), 1u);
    EXPECT_EQ(machine.wordReads()[0].segment, 0x0000);
    EXPECT_EQ(machine.wordReads()[0].offset, 0x01EC);
  }
}

TEST_F(FrameTest, ResidentRecordManagerRunsTheWorkOnce) {
  const struct {
    bool clearsScreen;
    bool terminal;
    std::string screen;
  } cases[] = {
      {false, true, "working\r\n"},
      {true, true, std::string(kClear) + "working\r\n"},
      {true, false, "working\r\n"},
  };
  for (const auto& c : cases) {
    // A default machine has the record manager resident, unlike the setup in the absent case.
    platform::ScriptedMachine machine;
    platform::BindMachine(&machine);
    BindScreen(c.terminal);
    workRuns = 0;
    EXPECT_EQ(Run({}, c.clearsScreen, CountingWork), 0);
    EXPECT_EQ(screen_, c.screen);
    EXPECT_EQ(workRuns, 1);
    EXPECT_EQ(console_->opens(), 1);
  }
}

TEST_F(FrameTest, WorkReachesTheBoundMachine) {
  platform::ScriptedMachine machine;
  // Answers every request with 12, which can reach the screen only by way of the gate's return
  // value.
  machine.setup().recordManager = [](const platform::ScriptedRequest& request) { request.SetStatus(12); };
  platform::BindMachine(&machine);
  BindScreen(false);
  EXPECT_EQ(Run({}, false, RequestingWork), 0);
  EXPECT_EQ(screen_, "Open status = 12\r\n");
  EXPECT_EQ(machine.CountInterrupts(platform::kRecordManagerInterrupt), 1u);
}

// Clearing is requested and the screen is a terminal, so a frame that started by mistake would
// show the clear sequence, an open or a vector read. An empty argument still counts as an argument
// and is refused, as are two valid options together.
TEST_F(FrameTest, CommandLineIsAnsweredWithoutTouchingAnything) {
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string screen;
    std::string errors;
  } cases[] = {
      {{"--help"}, 0, "probe: does nothing to no file.\n", ""},
      {{"--version"}, 0, "probe 1.0.0\n", ""},
      {{"-h"}, 2, "", "usage: probe [--help | --version]\n"},
      {{"MAILINDX.BTR"}, 2, "", "usage: probe [--help | --version]\n"},
      {{"--help", "--version"}, 2, "", "usage: probe [--help | --version]\n"},
      {{""}, 2, "", "usage: probe [--help | --version]\n"},
  };
  for (const auto& c : cases) {
    platform::ScriptedMachine machine;
    platform::BindMachine(&machine);
    BindScreen(true);
    workRuns = 0;
    ::testing::internal::CaptureStderr();
    int exitCode = Run(c.arguments, true, CountingWork);
    std::string errors = ::testing::internal::GetCapturedStderr();
    std::string label = c.arguments[0];
    EXPECT_EQ(exitCode, c.exitCode) << label;
    EXPECT_EQ(screen_, c.screen) << label;
    EXPECT_EQ(errors, c.errors) << label;
    EXPECT_EQ(workRuns, 0) << label;
    EXPECT_EQ(console_->opens(), 0) << label;
    EXPECT_TRUE(machine.interrupts().empty()) << label;
    EXPECT_TRUE(machine.wordReads().empty()) << label;
  }
}

}  // namespace

}  // namespace utility
