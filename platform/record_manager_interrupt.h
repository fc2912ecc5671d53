// The record manager as interrupt 0x7B reaches it: DS:DX point at the
// 28-byte parameter block, whose far addresses are resolved through the
// platform's address map. This is the DOS face of the record manager: it
// keeps each open file's handle in the caller's position block and carries
// requests to the engine in recordmanager. What a utility needs of the
// engine beyond these requests goes through the door beside it
// (record_manager_door.h).
#pragma once

#include <cstdint>

namespace platform {

// Carries out the request whose parameter block stands at segment:offset,
// stores its status through the block's status address and leaves the data
// length in the block. A block or an area that does not resolve is refused
// without touching anything outside the areas that do.
void ServeInterrupt(uint16_t segment, uint16_t offset);

}  // namespace platform
