// A count with its noun in the right number: "1 record", "2 records".
#pragma once

#include <cstdint>
#include <string>

namespace rmutil {

inline std::string Counted(uint64_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

}  // namespace rmutil
