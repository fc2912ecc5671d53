/*
 * Turns what an operator typed into checked values. ParseNumber is the base of it: ParseSegment
 * sends every field through it by way of ParseField, and ParseCommandLine uses it for the number
 * after --key. ParseNumber only says yes or no; its callers put the reason into `error`. No state
 * is kept between calls.
 */
#include "tools/command_line.h"

#include <charconv>

namespace rmutil {
namespace {

// A bare "0x" does not count as prefixed; it is then read as decimal and refused at the 'x'.
bool IsHexPrefixed(std::string_view text) {
  return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Splits at ':' into at most `limit` + 1 fields, so that too many fields
// show up as a count above `limit`.
std::vector<std::string_view> SplitFields(std::string_view text, size_t limit) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  // With a limit of 4, "1:2:3:4:5:6" stops at five fields and the rest is dropped, which is enough
  // to refuse it. An empty text gives one empty field, and a trailing ':' an empty last one.
  while (fields.size() <= limit) {
    size_t colon = text.find(':', start);
    if (colon == std::string_view::npos) {
      fields.push_back(text.substr(start));
      break;
    }
    fields.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  return fields;
}

bool ParseField(std::string_view field, const char* name, uint32_t maximum, uint32_t& value, std::string& error) {
  if (ParseNumber(field, maximum, value)) return true;
  error = std::string("bad ") + name + " \"" + std::string(field) + "\" (a number from 0 to " +
          std::to_string(maximum) + ")";
  return false;
}

}  // namespace

bool ParseNumber(std::string_view text, uint32_t maximum, uint32_t& value) {
  // from_chars knows no "0x", so the prefix is taken off here, and before the sign check, so that
  // "0x-1" is refused too.
  int base = 10;
  if (IsHexPrefixed(text)) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  // from_chars takes a leading '-'; a number typed here never has one.
  if (text[0] == '-' || text[0] == '+') return false;
  uint64_t parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
  // from_chars stops at the first character that does not fit: "12a" gives 12 with `end` at the
  // 'a'. A number too big for 64 bits comes back as an error.
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (parsed > maximum) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

bool ParseSegment(std::string_view text, recordmanager::KeySegment& segment, std::string& error) {
  std::vector<std::string_view> fields = SplitFields(text, 4);
  if (fields.size() < 3 || fields.size() > 4) {
    error = "bad key segment \"" + std::string(text) + "\" (POS:LEN:FLAGS[:NULL])";
    return false;
  }
  uint32_t position = 0, length = 0, flags = 0, nullValue = 0;
  if (!ParseField(fields[0], "key position", 0xFFFF, position, error)) return false;
  if (!ParseField(fields[1], "key length", 0xFFFF, length, error)) return false;
  if (!ParseField(fields[2], "key flags", 0xFFFF, flags, error)) return false;
  if (fields.size() == 4 && !ParseField(fields[3], "null value", 0xFF, nullValue, error)) return false;
  // The casts lose nothing, as each field was held to its maximum above. The segment is written
  // only once all fields are good.
  segment.position = static_cast<uint16_t>(position);
  segment.length = static_cast<uint16_t>(length);
  segment.flags = static_cast<uint16_t>(flags);
  segment.nullValue = static_cast<uint8_t>(nullValue);
  return true;
}

bool ParseCommandLine(const std::vector<std::string>& arguments, CommandLine& line, std::string& error) {
  line = CommandLine{};
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Tested ahead of the command, so it works in any place except as the value of --from or
    // --like, which is skipped over unseen.
    if (argument == "--help" || argument == "-h") {
      line.help = true;
    } else if (argument == "--version") {
      line.version = true;
    } else if (line.command.empty()) {
      // Options are known only after the command: a leading "--replace" is refused here.
      if (argument.size() > 1 && argument[0] == '-') {
        error = "unknown option '" + argument + "'";
        return false;
      }
      line.command = argument;
    } else if (argument == "--replace") {
      line.replace = true;
    } else if (argument == "--physical") {
      line.physical = true;
    } else if (argument == "--key") {
      uint32_t number = 0;
      // The end is tested first, so that nothing past the last argument is read.
      if (i + 1 == arguments.size() || !ParseNumber(arguments[i + 1], 127, number)) {
        error = "--key needs a key number";
        return false;
      }
      line.keyGiven = true;
      line.keyNumber = static_cast<int>(number);
      ++i;
    } else if (argument == "--from") {
      if (i + 1 == arguments.size()) {
        error = "--from needs a key value";
        return false;
      }
      line.fromGiven = true;
      // Takes the next argument even if it looks like an option.
      line.fromKey = arguments[++i];
    } else if (argument == "--spec") {
      line.spec = true;
    } else if (argument == "--like") {
      if (i + 1 == arguments.size()) {
        error = "--like needs a file";
        return false;
      }
      line.likeGiven = true;
      line.likeFile = arguments[++i];
    } else if (argument.size() > 1 && argument[0] == '-') {
      error = "unknown option '" + argument + "'";
      return false;
    } else {
      line.operands.push_back(argument);
    }
  }
  return true;
}

}  // namespace rmutil
