#include "recordmanager/unique_check.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "recordmanager/little_endian.h"
#include "recordmanager/side_by_side.h"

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

// A load of ten million records fills a table of 128 MB for each unique
// key: in pieces of 16 MB side by side.
constexpr size_t kFillPieceEntries = size_t{1} << 21;
constexpr size_t kMostFillPieces = 8;

// A filter word for every sixteen entries of the table, for tables of up
// to half a million entries: a filter of at most 256 KB, which the
// processor's second-level cache keeps beside the rest of a copy's work.
// A larger one would wait for memory as the table does.
constexpr size_t kEntriesPerFilterWord = 16;
constexpr size_t kFilteredUpTo = size_t{1} << 19;

size_t FilterWords(size_t capacity) { return capacity <= kFilteredUpTo ? capacity / kEntriesPerFilterWord : 0; }

// Three quarters full at most: a probe run then stays within a cache line or two.
bool OverFull(size_t count, size_t capacity) { return count * 4 > capacity * 3; }

// The smallest table that holds `members` without growing.
size_t CapacityFor(size_t members, size_t first) {
  size_t capacity = first;
  while (OverFull(members, capacity)) capacity *= 2;
  return capacity;
}

}  // namespace

uint32_t UniqueCheck::HashValue(const uint8_t* value) const {
  return static_cast<uint32_t>(MixBytes(value, key_->length));
}

uint32_t UniqueCheck::HashRecord(const uint8_t* record) const {
  uint8_t scratch[kMaxKeyLength];
  return HashValue(KeyValueIn(*key_, record, scratch));
}

void UniqueCheck::Allocate(size_t capacity) {
  table_ = AllocateBuffer(capacity * sizeof(uint64_t));
  if (!table_) std::abort();  // out of memory, as a failing vector would be
  FillSideBySide(Table(), capacity, kEmpty, kFillPieceEntries, kMostFillPieces);
  capacity_ = capacity;
  mask_ = capacity - 1;
  shift_ = 32 - std::countr_zero(capacity);
  filter_.Reset(anticipating_ ? 0 : FilterWords(capacity));
  erasedSinceFilled_ = 0;
}

void UniqueCheck::Build() {
  Drop();
  bool anyMember = false;
  for (uint32_t slot = 0; slot < store_->size() && !anyMember; ++slot) {
    anyMember = !IsNullKey(*key_, store_->Record(slot));
  }
  if (anyMember) {
    BuildTable();
  } else {
    rising_ = true;
  }
}

void UniqueCheck::BuildTable() {
  rising_ = false;
  if (key_->length <= kDirectKeyLength && BuildDirect()) return;
  BuildHashTable();
}

// False, with no table left, when two records hold one value.
bool UniqueCheck::BuildDirect() {
  const size_t capacity = size_t{1} << (8 * key_->length);
  // Left uninitialised: a slot is read only where its value is marked held.
  table_ = AllocateBuffer(capacity * sizeof(uint32_t));
  if (!table_) std::abort();  // out of memory, as a failing vector would be
  heldValues_.assign((capacity + 63) / 64, 0);
  capacity_ = capacity;
  direct_ = true;
  count_ = 0;
  for (uint32_t slot = 0; slot < store_->size(); ++slot) {
    if (!IsNullKey(*key_, store_->Record(slot)) && !InsertDirect(slot)) {
      Drop();
      return false;
    }
  }
  return true;
}

size_t UniqueCheck::DirectIndex(const uint8_t* value) const { return key_->length == 1 ? value[0] : LoadWordAt(value); }

size_t UniqueCheck::DirectIndexOf(const uint8_t* record) const {
  uint8_t scratch[kMaxKeyLength];
  return DirectIndex(KeyValueIn(*key_, record, scratch));
}

bool UniqueCheck::Held(size_t index) const { return (heldValues_[index / 64] >> (index % 64) & 1) != 0; }

void UniqueCheck::MarkHeld(size_t index, bool held) {
  const uint64_t bit = uint64_t{1} << (index % 64);
  heldValues_[index / 64] = held ? heldValues_[index / 64] | bit : heldValues_[index / 64] & ~bit;
}

// False, changing nothing, when another record holds the value.
bool UniqueCheck::InsertDirect(uint32_t slot) {
  const size_t index = DirectIndexOf(store_->Record(slot));
  if (Held(index)) return false;
  MarkHeld(index, true);
  DirectSlots()[index] = slot;
  ++count_;
  return true;
}

void UniqueCheck::BuildHashTable() {
  direct_ = false;
  heldValues_ = {};
  size_t members = 0;
  for (uint32_t slot = 0; slot < store_->size(); ++slot) {
    if (!IsNullKey(*key_, store_->Record(slot))) ++members;
  }
  // Filled to at most half, so the first inserts after it do not grow the table.
  size_t capacity = kFirstCapacity;
  while (capacity < members * 2) capacity *= 2;
  Allocate(std::max(capacity, expectedCapacity_));
  count_ = 0;
  // Whatever waited is taken in again below, with every other record.
  ForgetWaiting();
  for (uint32_t slot = 0; slot < store_->size(); ++slot) {
    if (!IsNullKey(*key_, store_->Record(slot))) InsertIntoTable(slot);
  }
}

// Values that only ever rise need no table: a value above the greatest is
// free. The first that does not rise turns the check into a table of every
// record the store holds then, `slot`'s among them.
void UniqueCheck::InsertRising(uint32_t slot) {
  if (count_ == 0 || CompareRecordKeys(*key_, store_->Record(slot), store_->Record(greatest_)) > 0) {
    greatest_ = slot;
    ++count_;
    return;
  }
  BuildTable();
}

void UniqueCheck::Drop() {
  ForgetWaiting();
  filter_.Reset(0);
  erasedSinceFilled_ = 0;
  heldValues_ = {};
  table_.reset();
  capacity_ = 0;
  count_ = 0;
  rising_ = false;
  direct_ = false;
}

void UniqueCheck::Place(uint64_t entry) {
  uint64_t* table = Table();
  size_t at = Home(HashOf(entry));
  while (table[at] != kEmpty) at = (at + 1) & mask_;
  table[at] = entry;
}

void UniqueCheck::ExpectMembers(size_t members) {
  // The hash's 32 bits pick the home, which bounds the table.
  if (members >= (size_t{1} << 31)) return;
  expectedCapacity_ = CapacityFor(members, kFirstCapacity);
  if (capacity_ > 0 && !direct_ && capacity_ < expectedCapacity_) Grow(expectedCapacity_);
}

void UniqueCheck::Grow(size_t capacity) {
  PlaceWaiting();
  const Buffer old = std::move(table_);
  const size_t oldCapacity = capacity_;
  Allocate(capacity);
  const uint64_t* entries = reinterpret_cast<const uint64_t*>(old.get());
  for (size_t i = 0; i < oldCapacity; ++i) {
    if (entries[i] == kEmpty) continue;
    filter_.Add(HashOf(entries[i]));
    Place(entries[i]);
  }
}

void UniqueCheck::Insert(uint32_t slot) {
  if (rising_) {
    InsertRising(slot);
    return;
  }
  InsertIntoTable(slot);
}

void UniqueCheck::InsertIntoTable(uint32_t slot) {
  if (direct_) {
    // The store holds `slot` already: the hash table takes it in with the rest.
    if (!InsertDirect(slot)) BuildHashTable();
    return;
  }
  if (capacity_ == 0) Allocate(std::max(kFirstCapacity, expectedCapacity_));
  // The hash's 32 bits pick the home, which bounds the table; slots are
  // 32 bits too, so a table that large always keeps an empty entry.
  if (OverFull(count_ + 1, capacity_) && capacity_ < (size_t{1} << 32)) Grow(capacity_ * 2);
  const uint32_t hash = HashRecord(store_->Record(slot));
  const uint64_t entry = static_cast<uint64_t>(hash) << 32 | slot;
  filter_.Add(hash);
  if (anticipating_) {
    Place(entry);
  } else {
    TakeIn(entry);
  }
  ++count_;
}

// The entry's line of the table is asked for now; the entry goes in once
// sixteen more have come, or before anything reads the table as a whole.
void UniqueCheck::TakeIn(uint64_t entry) {
  __builtin_prefetch(&Table()[Home(HashOf(entry))]);
  if (waitingCount_ < kWaitingMost) {
    waiting_[waitingCount_++] = entry;
    return;
  }
  Place(waiting_[waitingNext_]);
  waiting_[waitingNext_] = entry;
  waitingNext_ = (waitingNext_ + 1) % kWaitingMost;
}

void UniqueCheck::ForgetWaiting() {
  waitingCount_ = 0;
  waitingNext_ = 0;
}

void UniqueCheck::PlaceWaiting() {
  for (size_t i = 0; i < waitingCount_; ++i) Place(waiting_[i]);
  ForgetWaiting();
}

bool UniqueCheck::FindWaiting(const uint8_t* value, uint32_t hash, uint32_t& slot) const {
  for (size_t i = 0; i < waitingCount_; ++i) {
    const uint64_t entry = waiting_[i];
    if (HashOf(entry) == hash && CompareValueToRecord(*key_, value, store_->Record(SlotOf(entry))) == 0) {
      slot = SlotOf(entry);
      return true;
    }
  }
  return false;
}

// An erased entry's bits stay in the filter, which would let more and more
// checks through under a steady stream of changed keys: once a quarter of
// the table's size has been erased, the filter is filled afresh (a read of
// the table every so many erases, never more than four entries an erase).
void UniqueCheck::RefilterAfterErasing() {
  if (!filter_.active() || ++erasedSinceFilled_ <= capacity_ / 4) return;
  filter_.Reset(FilterWords(capacity_));
  const uint64_t* table = Table();
  for (size_t at = 0; at < capacity_; ++at) {
    if (table[at] != kEmpty) filter_.Add(HashOf(table[at]));
  }
  erasedSinceFilled_ = 0;
}

void UniqueCheck::Erase(uint32_t slot) {
  // The store still holds the value going out, so the table takes it in and lets it go.
  if (rising_) BuildTable();
  if (capacity_ == 0) return;
  if (direct_) {
    const size_t index = DirectIndexOf(store_->Record(slot));
    if (Held(index) && DirectSlots()[index] == slot) {
      MarkHeld(index, false);
      --count_;
    }
    return;
  }
  PlaceWaiting();
  uint64_t* table = Table();
  const uint64_t entry = static_cast<uint64_t>(HashRecord(store_->Record(slot))) << 32 | slot;
  size_t hole = Home(HashOf(entry));
  while (table[hole] != entry) {
    if (table[hole] == kEmpty) return;
    hole = (hole + 1) & mask_;
  }
  // Every later entry of the run whose home is not between the hole and
  // itself would be cut off from its home by the hole: it moves into it.
  for (size_t next = (hole + 1) & mask_; table[next] != kEmpty; next = (next + 1) & mask_) {
    const size_t home = Home(HashOf(table[next]));
    const size_t fromHome = (next - home) & mask_;
    const size_t fromHole = (next - hole) & mask_;
    if (fromHome >= fromHole) {
      table[hole] = table[next];
      hole = next;
    }
  }
  table[hole] = kEmpty;
  --count_;
  RefilterAfterErasing();
}

size_t UniqueCheck::LongestDisplacement() {
  if (direct_) return 0;
  PlaceWaiting();
  size_t longest = 0;
  const uint64_t* table = Table();
  for (size_t at = 0; at < capacity_; ++at) {
    if (table[at] != kEmpty) longest = std::max(longest, (at - Home(HashOf(table[at]))) & mask_);
  }
  return longest;
}

void UniqueCheck::Prefetch(const uint8_t* record) {
  if (!anticipating_) {
    anticipating_ = true;
    filter_.Reset(0);
  }
  if (rising_ || capacity_ == 0 || IsNullKey(*key_, record)) return;
  if (direct_) {
    __builtin_prefetch(&DirectSlots()[DirectIndexOf(record)]);
    return;
  }
  __builtin_prefetch(&Table()[Home(HashRecord(record))]);
}

bool UniqueCheck::FindEqual(const uint8_t* value, uint32_t& slot) {
  if (rising_) {
    if (count_ == 0) return false;
    const int order = CompareValueToRecord(*key_, value, store_->Record(greatest_));
    if (order > 0) return false;
    if (order == 0) {
      slot = greatest_;
      return true;
    }
    BuildTable();
  }
  if (capacity_ == 0) return false;
  if (direct_) {
    const size_t index = DirectIndex(value);
    if (!Held(index)) return false;
    slot = DirectSlots()[index];
    return true;
  }
  const uint32_t hash = HashValue(value);
  if (!filter_.MayHold(hash)) return false;
  if (FindWaiting(value, hash, slot)) return true;
  const uint64_t* table = Table();
  for (size_t at = Home(hash); table[at] != kEmpty; at = (at + 1) & mask_) {
    const uint64_t entry = table[at];
    if (HashOf(entry) == hash && CompareValueToRecord(*key_, value, store_->Record(SlotOf(entry))) == 0) {
      slot = SlotOf(entry);
      return true;
    }
  }
  return false;
}

}  // namespace recordmanager
