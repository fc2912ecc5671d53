/*
 * Turns the text typed after --from into the bytes of a key value. FromKeyValue picks the key's
 * segments out of the file's description, and ParseKeyValue lets first the segments and then the
 * text decide between a number, hex bytes and blank-padded text. The parsers hand a problem back
 * as a string; FromKeyValue alone reports it.
 */
#include "tools/key_value_text.h"

#include <algorithm>

#include "tools/command_line.h"
#include "tools/commands.h"

namespace rmutil {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseNumberValue(std::string_view text, uint16_t length, std::vector<uint8_t>& value, std::string& error) {
  // Two bytes give (1 << 16) - 1 = 65535. Shifting a 32-bit value by 32 or more is undefined, so
  // lengths from four up take UINT32_MAX instead.
  const uint32_t maximum = length >= 4 ? UINT32_MAX : (uint32_t{1} << (8 * length)) - 1;
  uint32_t number = 0;
  if (!ParseNumber(text, maximum, number)) {
    error = "bad key value \"" + std::string(text) + "\" for a binary key of " + std::to_string(length) +
            " bytes (a number from 0 to " + std::to_string(maximum) + ")";
    return false;
  }
  value.assign(length, 0);
  // Low byte first: 500 is 0x1F4 and becomes F4 01. Bytes past the fourth stay zero, as the number
  // has no more to give.
  for (uint16_t i = 0; i < std::min<uint16_t>(length, 4); ++i) value[i] = static_cast<uint8_t>(number >> (8 * i));
  return true;
}

bool ParseHexBytes(std::string_view digits, size_t length, std::vector<uint8_t>& value, std::string& error) {
  value.assign(length, 0);
  // These tests come before the loop because it relies on them: an even count makes digits[i + 1]
  // exist, and the length limit keeps value[i / 2] inside the key.
  bool good = !digits.empty() && digits.size() % 2 == 0 && digits.size() / 2 <= length;
  for (size_t i = 0; good && i < digits.size(); i += 2) {
    const int high = HexDigit(digits[i]), low = HexDigit(digits[i + 1]);
    good = high >= 0 && low >= 0;
    if (good) value[i / 2] = static_cast<uint8_t>(high * 16 + low);
  }
  if (!good) {
    error = "bad key value \"0x" + std::string(digits) + "\" (0x and two hex digits for each of at most " +
            std::to_string(length) + " bytes)";
  }
  return good;
}

}  // namespace

std::vector<recordmanager::KeySegment> SegmentsOfKey(const recordmanager::FileDescription& description, int keyNumber) {
  std::vector<recordmanager::KeySegment> segments;
  int key = 0;
  for (const recordmanager::KeySegment& segment : description.segments) {
    // The segment is taken before the count moves on, because one without the segmented flag still
    // belongs to the key it ends.
    if (key == keyNumber) segments.push_back(segment);
    if (!(segment.flags & recordmanager::kKeySegmented)) ++key;
  }
  return segments;
}

bool ParseKeyValue(std::string_view text, const std::vector<recordmanager::KeySegment>& segments,
                   std::vector<uint8_t>& value, std::string& error) {
  size_t length = 0;
  for (const recordmanager::KeySegment& segment : segments) length += segment.length;
  // Tested before the 0x prefix, so 0x1F4 for a two-byte binary key is the number 500, not three
  // hex digits of key bytes.
  if (segments.size() == 1 && (segments[0].flags & recordmanager::kKeyBinary)) {
    return ParseNumberValue(text, segments[0].length, value, error);
  }
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return ParseHexBytes(text.substr(2), length, value, error);
  }
  if (text.size() > length) {
    error = "key value \"" + std::string(text) + "\" is longer than the key (" + std::to_string(length) + " bytes)";
    return false;
  }
  value.assign(length, ' ');
  std::copy(text.begin(), text.end(), value.begin());
  return true;
}

bool FromKeyValue(const CommandLine& line, const recordmanager::RecordFile& file, std::vector<uint8_t>& value) {
  value.clear();
  const std::vector<recordmanager::KeySegment> segments = SegmentsOfKey(file.Description(), line.keyNumber);
  if (segments.empty()) return true;
  std::string error;
  if (ParseKeyValue(line.fromKey, segments, value, error)) return true;
  UsageProblem("--from: " + error);
  return false;
}

}  // namespace rmutil
