// Whether a 32-bit hash may be among those added: three bits of one
// 64-bit word for each. It never says no to a hash that was added; to
// others it says maybe about once in forty at eight hashes a word, once in
// six at sixteen. Small enough to stay in the processor's caches where the
// table it stands for does not, it lets a check for a value nobody holds
// skip the read of that table, which would wait for memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "recordmanager/large_buffer.h"

namespace recordmanager {

class PresenceFilter {
 public:
  // Empties the filter to `words` words, a power of two; 0 leaves no filter,
  // and every hash may then be present.
  void Reset(size_t words) {
    words_.reset();
    mask_ = 0;
    if (words == 0) return;
    words_ = AllocateBuffer(words * sizeof(uint64_t));
    if (!words_) std::abort();  // out of memory, as a failing vector would be
    std::memset(words_.get(), 0, words * sizeof(uint64_t));
    mask_ = words - 1;
  }

  bool active() const { return words_ != nullptr; }

  bool MayHold(uint32_t hash) const {
    if (!active()) return true;
    const uint64_t bits = Bits(hash);
    return (Words()[hash & mask_] & bits) == bits;
  }

  void Add(uint32_t hash) {
    if (active()) Words()[hash & mask_] |= Bits(hash);
  }

 private:
  // The word comes from the hash's low bits, the three bits from its
  // product with an odd constant, whose top bits depend on all of it.
  static uint64_t Bits(uint32_t hash) {
    const uint32_t mixed = hash * 0x9E3779B1u;
    return uint64_t{1} << (mixed >> 26) | uint64_t{1} << (mixed >> 20 & 63) | uint64_t{1} << (mixed >> 14 & 63);
  }

  uint64_t* Words() const { return reinterpret_cast<uint64_t*>(words_.get()); }

  Buffer words_;
  size_t mask_ = 0;
};

}  // namespace recordmanager
