// CRC-32C (Castagnoli), the checksum of every piece the record manager
// stores. The SSE4.2 instruction computes it where the processor has one,
// after carry-less multiplication has folded the long stretches together
// where the processor has that too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace recordmanager {

// Extends `crc` (0 to start) over `data`.
uint32_t Crc32c(uint32_t crc, const uint8_t* data, size_t length);

// The table-driven computation alone, so tests can hold the two against each other.
uint32_t Crc32cPortable(uint32_t crc, const uint8_t* data, size_t length);

// True when Crc32c uses the processor's instruction on this machine.
bool Crc32cUsesHardware();

struct Crc32cPath {
  const char* name;
  uint32_t (*compute)(uint32_t crc, const uint8_t* data, size_t length);
};

// Every way this machine can compute the CRC, the table first, so that tests
// can hold each against the others.
std::vector<Crc32cPath> Crc32cPaths();

}  // namespace recordmanager
