/*
 * Reads the old record's number text in one pass from left to right: blanks, sign, "$", digits.
 * `at` only moves forward, and the base chosen on the way decides what DigitValue accepts.
 */
#include "users/old_value_text.h"

#include <cstddef>

namespace users {

static int DigitValue(uint8_t character, int base) {
  int value = -1;
  if (character >= '0' && character <= '9')
    value = character - '0';
  else if (character >= 'A' && character <= 'F')
    value = character - 'A' + 10;
  else if (character >= 'a' && character <= 'f')
    value = character - 'a' + 10;
  // -1 also passes this test, so a non-digit stays -1; 'A' is 10 and becomes -1 in base 10.
  return value < base ? value : -1;
}

uint8_t ValueOfOldValueText(const uint8_t (&text)[3]) {
  size_t length = text[0] < 2 ? text[0] : 2;
  const uint8_t* characters = text + 1;
  size_t at = 0;

  while (at < length && characters[at] == ' ') ++at;

  bool negative = false;
  if (at < length && (characters[at] == '+' || characters[at] == '-')) {
    negative = characters[at] == '-';
    ++at;
  }

  int base = 10;
  if (at < length && characters[at] == '$') {
    base = 16;
    ++at;
  }

  if (at == length) return 0;  // no digits at all
  unsigned value = 0;
  for (; at < length; ++at) {
    int digit = DigitValue(characters[at], base);
    if (digit < 0) return 0;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
  }
  // "-1" wraps to all one bits, whose low byte is 255.
  if (negative) value = 0u - value;
  return static_cast<uint8_t>(value & 0xFF);
}

}  // namespace users
