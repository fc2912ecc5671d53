// Helpers shared by the tests of rmutil's pieces.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace rmutil::testing {

// Everything `file` holds, from its start.
inline std::string ReadBack(FILE* file) {
  std::string bytes;
  lseek(fileno(file), 0, SEEK_SET);
  char block[65536];
  ssize_t got;
  while ((got = read(fileno(file), block, sizeof block)) > 0) bytes.append(block, static_cast<size_t>(got));
  return bytes;
}

}  // namespace rmutil::testing
