// What the interrupt 0x7B face keeps between requests: the files open
// through it, each known to its caller only by the handle the face wrote
// into the caller's position block, and whether the last refused Open or
// Create had its reason shown. The face serves requests with it; the door
// (record_manager_door.h) finds a program's files by the same blocks, never
// by a name.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "recordmanager/record_manager.h"

namespace platform {

struct OpenSlot {
  std::unique_ptr<recordmanager::RecordFile> file;
  std::string name;  // as the Open gave it
  uint32_t generation = 0;
};

// The slot whose file the 128-byte `position` block holds open; null when
// it holds no handle, or one of a file since closed. Nothing in the block is
// trusted without this check.
OpenSlot* SlotHeldBy(std::span<const uint8_t> position);

// Takes `file` into a free slot and writes its handle into `position`.
void HoldOpenFile(std::span<uint8_t> position, std::unique_ptr<recordmanager::RecordFile> file,
                  const std::string& name);

// Forgets the file `position` holds (already closed) and clears the block.
void ReleaseOpenFile(std::span<uint8_t> position);

void NoteRefusalShown(bool shown);
// Whether the last refusal was shown; asking clears it.
bool TakeRefusalShownNote();

}  // namespace platform
