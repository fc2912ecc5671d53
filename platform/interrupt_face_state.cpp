/*
 * Keeps open files in a table of slots and ties each to its caller through a handle written into
 * the position block. HoldOpenFile fills a slot and writes the handle, SlotHeldBy checks the
 * handle at each lookup, and ReleaseOpenFile empties the slot and zeroes the block. A separate
 * flag carries the refusal note from one request to a later question.
 */
#include "platform/interrupt_face_state.h"

#include <cstring>
#include <vector>

#include "recordmanager/interrupt_contract.h"
#include "recordmanager/little_endian.h"

namespace platform {
namespace {

using recordmanager::kPositionBlockSize;

// What the position block holds for an open file: a mark, the slot and the
// slot's generation, so that a block left from a file since closed, or
// made up, names nothing.
constexpr uint8_t kHandleMagic[4] = {'R', 'M', 'P', 'B'};
constexpr size_t kSlotAt = 4;
constexpr size_t kGenerationAt = 6;

// Never deleted, so the table stays usable while static objects are destroyed at exit.
std::vector<OpenSlot>& OpenSlots() {
  static auto* slots = new std::vector<OpenSlot>();
  return *slots;
}

bool refusalShown = false;

}  // namespace

// The pointer goes into the vector, so a later HoldOpenFile that adds a slot can leave it
// dangling; look it up again for each request.
OpenSlot* SlotHeldBy(std::span<const uint8_t> position) {
  if (position.size() < kPositionBlockSize) return nullptr;
  const uint8_t* handle = position.data();
  if (std::memcmp(handle, kHandleMagic, sizeof kHandleMagic) != 0) return nullptr;
  uint16_t slot = LoadWordAt(handle + kSlotAt);
  auto& slots = OpenSlots();
  // The generation tells two users of one slot apart: a block written for slot 0 at generation 1
  // no longer matches once the slot is filled again at generation 2.
  if (slot >= slots.size() || !slots[slot].file || slots[slot].generation != LoadLongAt(handle + kGenerationAt)) {
    return nullptr;
  }
  return &slots[slot];
}

void HoldOpenFile(std::span<uint8_t> position, std::unique_ptr<recordmanager::RecordFile> file,
                  const std::string& name) {
  auto& slots = OpenSlots();
  size_t slot = 0;
  while (slot < slots.size() && slots[slot].file) ++slot;
  if (slot == slots.size()) slots.emplace_back();
  slots[slot].file = std::move(file);
  slots[slot].name = name;
  ++slots[slot].generation;
  std::memset(position.data(), 0, kPositionBlockSize);
  std::memcpy(position.data(), kHandleMagic, sizeof kHandleMagic);
  StoreWordAt(position.data() + kSlotAt, static_cast<uint16_t>(slot));
  StoreLongAt(position.data() + kGenerationAt, slots[slot].generation);
}

void ReleaseOpenFile(std::span<uint8_t> position) {
  // The slot itself stays in the table with its generation, which the next HoldOpenFile raises;
  // erasing it would shift the slot numbers held in other blocks.
  if (OpenSlot* slot = SlotHeldBy(position)) slot->file.reset();
  std::memset(position.data(), 0, kPositionBlockSize);
}

void NoteRefusalShown(bool shown) { refusalShown = shown; }

bool TakeRefusalShownNote() {
  bool shown = refusalShown;
  refusalShown = false;
  return shown;
}

}  // namespace platform
