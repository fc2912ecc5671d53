#include "utility/console.h"

#include <gtest/gtest.h>

#include <string>

#include <memory>

#include "tests/support/scripted_console.h"

namespace utility {

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { Bind({}); }
  void TearDown() override { platform::BindConsole(nullptr); }

  // A console of its own in place of the one bound, with the screen and
  // the keyboard's bytes kept; the keyboard is read from its start.
  void Bind(const platform::ScriptedConsoleSetup& setup) {
    auto console = std::make_unique<platform::ScriptedConsole>(screen_, keyboard_, setup);
    platform::BindConsole(console.get());
    console_ = std::move(console);
  }
  void BindKeyboard(const std::string& input, bool isTerminal) {
    keyboard_ = input;
    Bind({.keyboardIsTerminal = isTerminal});
  }

  std::string screen_;
  std::string keyboard_;
  std::unique_ptr<platform::ScriptedConsole> console_;
};

TEST_F(ConsoleTest, SignedNumbersWithoutBlanks) {
  const struct {
    int16_t value;
    const char* text;
  } cases[] = {{0, "0"}, {-1, "-1"}, {7, "7"}, {32767, "32767"}, {-32768, "-32768"}, {-10, "-10"}};
  for (const auto& c : cases) {
    screen_.clear();
    WriteText("Status = ");
    WriteNumber(c.value);
    EXPECT_EQ(screen_, std::string("Status = ") + c.text) << c.value;
  }
}

TEST_F(ConsoleTest, UnsignedNumbersWithoutBlanks) {
  const struct {
    uint16_t value;
    const char* text;
  } cases[] = {{0, "0"}, {65535, "65535"}, {32768, "32768"}, {100, "100"}, {9, "9"}};
  for (const auto& c : cases) {
    screen_.clear();
    WriteNumber(c.value);
    EXPECT_EQ(screen_, c.text) << c.value;
  }
}

TEST_F(ConsoleTest, StatusOf65535IsMinusOne) {
  uint16_t raw = 65535;
  WriteNumber(static_cast<int16_t>(raw));
  EXPECT_EQ(screen_, "-1");
}

TEST_F(ConsoleTest, FieldKeepsItsTrailingBlanksAndLinesEndWithCrLf) {
  const uint8_t name[6] = {'J', 'O', 'E', ' ', ' ', ' '};
  WriteText("Error adding ");
  WriteField(name);
  WriteText(" Status = ");
  WriteNumber(static_cast<int16_t>(-5));
  EndLine();
  WriteText("done");
  EndLine();
  EXPECT_EQ(screen_, "Error adding JOE    Status = -5\r\ndone\r\n");
}

TEST_F(ConsoleTest, FieldWithBytesThatAreNotText) {
  const uint8_t field[4] = {'A', 0x00, 0xFF, ' '};
  WriteField(field);
  EXPECT_EQ(screen_, std::string("A\0\xFF ", 4));
}

TEST_F(ConsoleTest, ClearScreenOnlyOnATerminal) {
  ClearScreen();
  EXPECT_EQ(screen_, "");
  Bind({.screenIsTerminal = true});
  ClearScreen();
  EXPECT_EQ(screen_, "\x1b[H\x1b[2J");
}

TEST_F(ConsoleTest, KeyboardLinesFromAFileAreEchoed) {
  const struct {
    const char* input;
    std::vector<std::string> lines;
    const char* screen;
  } cases[] = {
      {"FORWARD.LST\n", {"FORWARD.LST"}, "FORWARD.LST\r\n"},
      {"FWD.TXT\r\nnext\n", {"FWD.TXT", "next"}, "FWD.TXT\r\nnext\r\n"},
      {"no line end", {"no line end", ""}, "no line end\r\n\r\n"},
      {"", {"", ""}, "\r\n\r\n"},
      {"\n\nthird\n", {"", "", "third"}, "\r\n\r\nthird\r\n"},
  };
  for (const auto& c : cases) {
    BindKeyboard(c.input, false);
    screen_.clear();
    for (const std::string& expected : c.lines) EXPECT_EQ(ReadKeyboardLine(), expected) << c.input;
    EXPECT_EQ(screen_, c.screen) << c.input;
  }
}

TEST_F(ConsoleTest, KeyboardLinesFromATerminalAreNotEchoedAgain) {
  BindKeyboard("FORWARD.LST\n", true);
  WriteText("Enter Forward File Name : ");
  EXPECT_EQ(ReadKeyboardLine(), "FORWARD.LST");
  EXPECT_EQ(screen_, "Enter Forward File Name : ");
}

// At a terminal Enter is CR, as on the DOS keyboard: it ends the typed
// answer, and each line of a list typed after it ends in CR. From a pipe
// the bytes come as they are.
TEST_F(ConsoleTest, EnterAtATerminalComesAsCarriageReturn) {
  struct Case {
    bool terminal;
    std::string answer;
    std::string rest;
  };
  for (const Case& c :
       {Case{true, "FWD.LST", "F STNA\r$ALL\r\x1a\r"}, Case{false, "FWD.LST", "F STNA\n$ALL\n\x1a\n"}}) {
    BindKeyboard("FWD.LST\nF STNA\n$ALL\n\x1a\n", c.terminal);
    EXPECT_EQ(ReadKeyboardLine(), c.answer) << c.terminal;
    std::string rest;
    uint8_t bytes[4];
    size_t count = 0;
    while (ReadKeyboardBytes(bytes, count) == 0 && count > 0) rest.append(reinterpret_cast<char*>(bytes), count);
    EXPECT_EQ(rest, c.rest) << c.terminal;
  }
}

// A line typed with CR LF at a terminal (Ctrl-M Ctrl-J) ends at the CR;
// from a pipe the CR before the LF is the line end's.
TEST_F(ConsoleTest, ATerminalLineEndsAtItsFirstCarriageReturn) {
  BindKeyboard("A\r\nB\n", true);
  EXPECT_EQ(ReadKeyboardLine(), "A");
  EXPECT_EQ(ReadKeyboardLine(), "");
  EXPECT_EQ(ReadKeyboardLine(), "B");
  BindKeyboard("A\r\nB\n", false);
  EXPECT_EQ(ReadKeyboardLine(), "A");
  EXPECT_EQ(ReadKeyboardLine(), "B");
}

TEST_F(ConsoleTest, LongKeyboardLineArrivesWhole) {
  BindKeyboard(std::string(10000, 'x') + "\nrest\n", true);
  EXPECT_EQ(ReadKeyboardLine(), std::string(10000, 'x'));
  EXPECT_EQ(ReadKeyboardLine(), "rest");
}

TEST(ConsoleDeathTest, BreakEndsTheProgramAfterTheNextOutput) {
  EXPECT_EXIT(
      {
        std::string screen;
        std::string keyboard;
        platform::ScriptedConsole console(screen, keyboard);
        platform::BindConsole(&console);
        WriteText("one");
        console.RaiseBreak();
        WriteText("two");
        // Not reached: the break stops the program here.
        std::exit(screen == "one" ? 3 : 4);
      },
      ::testing::ExitedWithCode(255), "");
}

TEST(ConsoleDeathTest, StopOnFailedIoNamesTheCodeAndPlace) {
  EXPECT_EXIT(StopOnFailedIo(2, 0x0012, 0x00AB), ::testing::ExitedWithCode(2),
              "^Runtime error 002 at 0012:00AB\\.\r\n$");
}

}  // namespace

}  // namespace utility
