// The call gate: every record-manager request of a utility goes through
// CallRecordManager, which checks that the record manager is resident, lays
// the request out in the 28-byte parameter block and hands it over, directly
// through interrupt 0x7B or through the multi-tasking server.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "recordmanager/interrupt_contract.h"

namespace utility {

using recordmanager::ParameterBlock;
using recordmanager::PositionBlock;

// The gate's detection state: one set per run, all zero at start.
struct GateState {
  bool serverChecked = false;
  bool serverPresent = false;
  uint16_t serverProcessId = 0;
};

// The state of this run's gate (tests reset it between cases).
GateState& CurrentGateState();

// The six arguments in their order; the two untyped areas carry their real
// size, which bounds what the record manager may touch.
int16_t CallRecordManager(int16_t operation, PositionBlock& positionBlock, std::span<uint8_t> dataBuffer,
                          uint16_t& dataLength, std::span<uint8_t> keyBuffer, int16_t keyNumber);

// A data file's name as Open and Create take it: 14 characters, the name
// then blanks.
using FileNameKey = std::array<uint8_t, 14>;
FileNameKey MakeFileNameKey(const char* name);

// Views any record struct or byte array as the byte span the gate takes.
template <typename T>
std::span<uint8_t> AsBytes(T& object) {
  return std::span<uint8_t>(reinterpret_cast<uint8_t*>(&object), sizeof(T));
}

}  // namespace utility
