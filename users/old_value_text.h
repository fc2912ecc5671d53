// The number that the old user record keeps as a short text.
#pragma once

#include <cstdint>

namespace users {

// The value of a length-prefixed text of up to 2 characters, cut to its low
// 8 bits: optional leading blanks, an optional "+" or "-", then decimal
// digits or "$" and hexadecimal digits, reaching the end of the text.
// Anything else, an empty text included, is 0. A length byte above 2 counts
// as 2: the field holds no more.
uint8_t ValueOfOldValueText(const uint8_t (&text)[3]);

}  // namespace users
