// The record manager as interrupt 0x7B reaches it: DS:DX point at the
// 28-byte parameter block, whose far addresses are resolved through the
// platform's address map. This is the DOS face of the record manager: it
// keeps each open file's handle in the caller's position block and carries
// requests to the engine in recordmanager.
#pragma once

#include <cstdint>

namespace platform {

// Carries out the request whose parameter block stands at segment:offset,
// stores its status through the block's status address and leaves the data
// length in the block. A block or an area that does not resolve is refused
// without touching anything outside the areas that do.
void ServeInterrupt(uint16_t segment, uint16_t offset);

// Tells the file open here as `copy` that about as many records as the
// file open as `model` holds are on their way into it (a utility copying
// one file into another), so that it makes room for them at once (see
// RecordFile::ExpectInserts). Names as the Open gave them; does nothing
// unless both are open. Changes nothing a request can see.
void ExpectCopyOf(const char* model, const char* copy);

// Whether the last Open or Create refused has already told the operator why
// on standard error (which link, which spellings); asking clears it, so a
// program adds no second line of its own for that refusal.
bool TakeRefusalShown();

}  // namespace platform
