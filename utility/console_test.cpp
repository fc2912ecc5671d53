#include "utility/console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console_driver.h"

namespace utility {

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::CaptureScreen(&screen_, false); }
  void TearDown() override {
    platform::CaptureScreen(nullptr, false);
    platform::SupplyKeyboard(nullptr, false);
  }
  std::string screen_;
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
  platform::CaptureScreen(&screen_, true);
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
    std::string input = c.input;
    platform::SupplyKeyboard(&input, false);
    screen_.clear();
    for (const std::string& expected : c.lines) EXPECT_EQ(ReadKeyboardLine(), expected) << c.input;
    EXPECT_EQ(screen_, c.screen) << c.input;
  }
}

TEST_F(ConsoleTest, KeyboardLinesFromATerminalAreNotEchoedAgain) {
  std::string input = "FORWARD.LST\n";
  platform::SupplyKeyboard(&input, true);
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
    std::string input = "FWD.LST\nF STNA\n$ALL\n\x1a\n";
    platform::SupplyKeyboard(&input, c.terminal);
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
  std::string input = "A\r\nB\n";
  platform::SupplyKeyboard(&input, true);
  EXPECT_EQ(ReadKeyboardLine(), "A");
  EXPECT_EQ(ReadKeyboardLine(), "");
  EXPECT_EQ(ReadKeyboardLine(), "B");
  platform::SupplyKeyboard(&input, false);
  EXPECT_EQ(ReadKeyboardLine(), "A");
  EXPECT_EQ(ReadKeyboardLine(), "B");
}

TEST_F(ConsoleTest, LongKeyboardLineArrivesWhole) {
  std::string input(10000, 'x');
  input += "\nrest\n";
  platform::SupplyKeyboard(&input, true);
  EXPECT_EQ(ReadKeyboardLine(), std::string(10000, 'x'));
  EXPECT_EQ(ReadKeyboardLine(), "rest");
}

TEST(ConsoleDeathTest, BreakEndsTheProgramAfterTheNextOutput) {
  EXPECT_EXIT(
      {
        std::string screen;
        platform::CaptureScreen(&screen, false);
        WriteText("one");
        platform::RaiseBreak();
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
