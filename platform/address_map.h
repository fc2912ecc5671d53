// Real-mode far addresses for the areas of one request.
//
// The parameter block carries 16:16 far addresses, which a 64-bit pointer
// does not fit. For the length of a request the call gate maps each of its
// areas and gets a far address for it; the record manager resolves a far
// address and a length back into a bounded byte span. Resolving anything that
// is not inside a mapped area fails, which is what keeps the record manager
// from reading or writing memory it was not given.
//
// Every request maps five areas, resolves them and unmaps them again, so the
// three calls are defined here, where the gate and the record manager can
// have them inlined: a few instructions each, no search.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

struct FarAddress {
  uint16_t offset = 0;
  uint16_t segment = 0;
};

inline FarAddress Advance(FarAddress address, uint16_t bytes) {
  return FarAddress{static_cast<uint16_t>(address.offset + bytes), address.segment};
}

namespace address_map {

// Slot i owns the 64 KiB of linear memory from segment 0x1000 * (i + 1), so
// no two mapped areas can overlap and an area of up to 65535 bytes always has
// offset 0.
constexpr size_t kSlots = 15;
constexpr uint32_t kSlotBytes = 0x10000;
constexpr uint16_t kAllSlotsFree = (1u << kSlots) - 1;

struct Mapping {
  uint8_t* data = nullptr;
  uint32_t size = 0;
};

struct Table {
  std::array<Mapping, kSlots> mappings;
  uint16_t freeSlots = kAllSlotsFree;  // bit i set: slot i is free
};

extern Table table;

inline uint16_t SlotSegment(size_t slot) { return static_cast<uint16_t>(0x1000 * (slot + 1)); }

// The slot whose 64 KiB of linear memory hold `linear`, if it is mapped.
inline bool SlotOf(uint32_t linear, size_t& slot) {
  const uint32_t index = linear / kSlotBytes;
  if (index == 0 || index > kSlots) return false;
  slot = index - 1;
  return (table.freeSlots >> slot & 1) == 0;
}

}  // namespace address_map

// Maps `area` (at most 65535 bytes of it are reachable) and returns its far
// address: the lowest free slot's. Fails, returning false, only when every
// slot is in use.
inline bool MapArea(std::span<uint8_t> area, FarAddress& address) {
  using namespace address_map;
  if (table.freeSlots == 0) return false;
  const int slot = std::countr_zero(table.freeSlots);
  table.freeSlots = static_cast<uint16_t>(table.freeSlots & (table.freeSlots - 1));
  table.mappings[slot] =
      Mapping{area.data(), static_cast<uint32_t>(area.size() < kSlotBytes ? area.size() : kSlotBytes - 1)};
  address = FarAddress{0, SlotSegment(static_cast<size_t>(slot))};
  return true;
}

// Ends the mapping that MapArea returned `address` for.
inline void UnmapArea(FarAddress address) {
  using namespace address_map;
  size_t slot;
  if (address.offset == 0 && address_map::SlotOf(static_cast<uint32_t>(address.segment) * 16, slot) &&
      address.segment == SlotSegment(slot)) {
    table.mappings[slot] = Mapping{};
    table.freeSlots = static_cast<uint16_t>(table.freeSlots | 1u << slot);
  }
}

// The bytes from `address` to the end of the mapped area that holds it, at
// most `maxLength` of them. False when no mapped area holds the address.
inline bool ResolveArea(FarAddress address, size_t maxLength, std::span<uint8_t>& bytes) {
  using namespace address_map;
  const uint32_t linear = static_cast<uint32_t>(address.segment) * 16 + address.offset;
  size_t slot;
  if (!address_map::SlotOf(linear, slot)) return false;
  const Mapping& mapping = table.mappings[slot];
  const uint32_t start = linear % kSlotBytes;
  if (start > mapping.size) return false;
  const size_t available = mapping.size - start;
  bytes = std::span<uint8_t>(mapping.data + start, available < maxLength ? available : maxLength);
  return true;
}

// Maps an area for the lifetime of the object.
class ScopedMapping {
 public:
  explicit ScopedMapping(std::span<uint8_t> area) : mapped_(MapArea(area, address_)) {}
  ~ScopedMapping() {
    if (mapped_) UnmapArea(address_);
  }
  ScopedMapping(const ScopedMapping&) = delete;
  ScopedMapping& operator=(const ScopedMapping&) = delete;

  bool mapped() const { return mapped_; }
  FarAddress address() const { return address_; }

 private:
  FarAddress address_;
  bool mapped_;
};

}  // namespace platform
