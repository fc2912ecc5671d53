// rmutil's command line: the numbers and key segments an operator types, and
// the split of the arguments into a command, its operands and its options.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recordmanager/record_manager.h"

namespace rmutil {

// A decimal or 0x-hexadecimal number no greater than `maximum`; nothing else
// (no sign, no blanks, no trailing characters). False for anything else.
bool ParseNumber(std::string_view text, uint32_t maximum, uint32_t& value);

// POS:LEN:FLAGS[:NULL], each a number; NULL is 0 when left out. On failure
// `error` says what is wrong.
bool ParseSegment(std::string_view text, recordmanager::KeySegment& segment, std::string& error);

struct CommandLine {
  bool help = false;
  bool version = false;
  std::string command;
  std::vector<std::string> operands;
  bool replace = false;   // create --replace
  bool physical = false;  // save, dump --physical
  bool keyGiven = false;  // save, dump --key N
  int keyNumber = 0;
  bool fromGiven = false;  // save, dump --from KEY
  std::string fromKey;
  bool spec = false;       // stat --spec
  bool likeGiven = false;  // create --like OLD
  std::string likeFile;
};

// Splits `arguments` (without the program name). Options may stand anywhere
// after the command; "--help" anywhere asks for the usage. Whether the
// command takes the options and operands it got is the command's to check,
// except what no command accepts (an unknown option, --key without a number,
// --like or --from without what it names).
bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& line, std::string& error);

}  // namespace rmutil
