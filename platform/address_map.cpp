#include "platform/address_map.h"

#include <array>

namespace platform {
namespace {

// Slot i owns the 64 KiB of linear memory from segment 0x1000 * (i + 1), so
// no two mapped areas can overlap and an area of up to 65535 bytes always has
// offset 0.
constexpr size_t kSlots = 15;
constexpr uint32_t kSlotBytes = 0x10000;

struct Mapping {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  bool used = false;
};

std::array<Mapping, kSlots> mappings;

uint16_t SlotSegment(size_t slot) { return static_cast<uint16_t>(0x1000 * (slot + 1)); }

uint32_t Linear(FarAddress address) { return static_cast<uint32_t>(address.segment) * 16 + address.offset; }

// The slot whose 64 KiB of linear memory hold `linear`, if any.
bool SlotOf(uint32_t linear, size_t& slot) {
  uint32_t index = linear / kSlotBytes;
  if (index == 0 || index > kSlots) return false;
  slot = index - 1;
  return mappings[slot].used;
}

}  // namespace

bool MapArea(std::span<uint8_t> area, FarAddress& address) {
  for (size_t slot = 0; slot < kSlots; ++slot) {
    Mapping& mapping = mappings[slot];
    if (mapping.used) continue;
    mapping.data = area.data();
    mapping.size = static_cast<uint32_t>(area.size() < kSlotBytes ? area.size() : kSlotBytes - 1);
    mapping.used = true;
    address = FarAddress{0, SlotSegment(slot)};
    return true;
  }
  return false;
}

void UnmapArea(FarAddress address) {
  size_t slot;
  if (SlotOf(Linear(address), slot) && address.offset == 0 && address.segment == SlotSegment(slot)) {
    mappings[slot] = Mapping{};
  }
}

bool ResolveArea(FarAddress address, size_t maxLength, std::span<uint8_t>& bytes) {
  uint32_t linear = Linear(address);
  size_t slot;
  if (!SlotOf(linear, slot)) return false;
  const Mapping& mapping = mappings[slot];
  uint32_t start = linear - static_cast<uint32_t>(slot + 1) * kSlotBytes;
  if (start > mapping.size) return false;
  size_t available = mapping.size - start;
  bytes = std::span<uint8_t>(mapping.data + start, available < maxLength ? available : maxLength);
  return true;
}

}  // namespace platform
