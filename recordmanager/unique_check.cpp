#include "recordmanager/unique_check.h"

#include <bit>
#include <cstring>

namespace recordmanager {
namespace {

// The `length` bytes at `bytes`, one to seven of them, as a number that
// differs for any two runs of bytes of that length. Whole loads that
// overlap rather than a copy into a word: a copy of a length known only
// here is a call, and reading the word it stored byte by byte stalls.
uint64_t ShortWord(const uint8_t* bytes, size_t length) {
  if (length >= 4) {
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, bytes, sizeof low);
    std::memcpy(&high, bytes + length - 4, sizeof high);
    return low | uint64_t{high} << (8 * (length - 4));
  }
  return bytes[0] | uint64_t{bytes[length / 2]} << 8 | uint64_t{bytes[length - 1]} << 16;
}

uint64_t Mix(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
  return hash ^ hash >> 31;
}

// Mixes the key's bytes eight at a time, then scatters the bits, so that
// keys that differ only in their last byte (numbers counting up) land far
// apart. A key of eight bytes or more ends on its last eight bytes, those
// mixed already shifted out.
uint64_t MixBytes(const uint8_t* bytes, size_t length) {
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ length;
  size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + at, sizeof word);
    hash = Mix(hash, word);
  }
  const size_t left = length - at;
  if (left > 0 && length >= 8) {
    uint64_t word;
    std::memcpy(&word, bytes + length - 8, sizeof word);
    hash = Mix(hash, word >> (8 * (8 - left)));
  } else if (left > 0) {
    hash = Mix(hash, ShortWord(bytes, length));
  }
  hash ^= hash >> 29;
  hash *= 0x94D049BB133111EBull;
  hash ^= hash >> 32;
  return hash;
}

// Three quarters full at most: a probe run then stays within a cache line or two.
bool OverFull(size_t count, size_t capacity) { return count * 4 > capacity * 3; }

}  // namespace

uint32_t UniqueCheck::HashValue(const uint8_t* value) const {
  return static_cast<uint32_t>(MixBytes(value, key_->length));
}

uint32_t UniqueCheck::HashRecord(const uint8_t* record) const {
  uint8_t scratch[kMaxKeyLength];
  return HashValue(KeyValueIn(*key_, record, scratch));
}

void UniqueCheck::Allocate(size_t capacity) {
  table_.assign(capacity, kEmpty);
  mask_ = capacity - 1;
  shift_ = 32 - std::countr_zero(capacity);
}

void UniqueCheck::Build() {
  Drop();
  Allocate(kFirstCapacity);
  active_ = true;
  for (uint32_t slot = 0; slot < store_->size(); ++slot) {
    if (store_->Live(slot) && !IsNullKey(*key_, store_->Record(slot))) Insert(slot);
  }
}

void UniqueCheck::Drop() {
  table_.clear();
  table_.shrink_to_fit();
  count_ = 0;
  active_ = false;
}

void UniqueCheck::Place(uint64_t entry) {
  size_t at = Home(HashOf(entry));
  while (table_[at] != kEmpty) at = (at + 1) & mask_;
  table_[at] = entry;
}

void UniqueCheck::Insert(uint32_t slot) {
  if (OverFull(count_ + 1, table_.size())) {
    std::vector<uint64_t> old = std::move(table_);
    Allocate(old.size() * 2);
    for (uint64_t entry : old) {
      if (entry != kEmpty) Place(entry);
    }
  }
  Place(static_cast<uint64_t>(HashRecord(store_->Record(slot))) << 32 | slot);
  ++count_;
}

void UniqueCheck::Erase(uint32_t slot) {
  if (!active_) return;
  const uint64_t entry = static_cast<uint64_t>(HashRecord(store_->Record(slot))) << 32 | slot;
  size_t hole = Home(HashOf(entry));
  while (table_[hole] != entry) {
    if (table_[hole] == kEmpty) return;
    hole = (hole + 1) & mask_;
  }
  // Every later entry of the run whose home is not between the hole and
  // itself would be cut off from its home by the hole: it moves into it.
  for (size_t next = (hole + 1) & mask_; table_[next] != kEmpty; next = (next + 1) & mask_) {
    const size_t fromHome = (next - Home(HashOf(table_[next]))) & mask_;
    const size_t fromHole = (next - hole) & mask_;
    if (fromHome >= fromHole) {
      table_[hole] = table_[next];
      hole = next;
    }
  }
  table_[hole] = kEmpty;
  --count_;
}

bool UniqueCheck::FindEqual(const uint8_t* value, uint32_t& slot) const {
  if (!active_) return false;
  const uint32_t hash = HashValue(value);
  for (size_t at = Home(hash); table_[at] != kEmpty; at = (at + 1) & mask_) {
    const uint64_t entry = table_[at];
    if (HashOf(entry) == hash && CompareValueToRecord(*key_, value, store_->Record(SlotOf(entry))) == 0) {
      slot = SlotOf(entry);
      return true;
    }
  }
  return false;
}

}  // namespace recordmanager
