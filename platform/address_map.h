// Real-mode far addresses for the areas of one request.
//
// The parameter block carries 16:16 far addresses, which a 64-bit pointer
// does not fit. For the length of a request the call gate maps each of its
// areas and gets a far address for it; the record manager resolves a far
// address and a length back into a bounded byte span. Resolving anything that
// is not inside a mapped area fails, which is what keeps the record manager
// from reading or writing memory it was not given.
#pragma once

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

// Maps `area` (at most 65535 bytes of it are reachable) and returns its far
// address. Fails, returning false, only when every slot is in use.
bool MapArea(std::span<uint8_t> area, FarAddress& address);

// Ends the mapping that MapArea returned `address` for.
void UnmapArea(FarAddress address);

// The bytes from `address` to the end of the mapped area that holds it, at
// most `maxLength` of them. False when no mapped area holds the address.
bool ResolveArea(FarAddress address, size_t maxLength, std::span<uint8_t>& bytes);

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
