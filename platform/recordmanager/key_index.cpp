#include "platform/recordmanager/key_index.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace recordmanager {
namespace {

// The first eight bytes of a key in the order they compare: binary
// segments from their most significant (last) byte. `offset` picks where
// each segment stands: in a record, or in a key value.
template <typename Offset>
uint64_t ComparablePrefix(const KeyLayout& key, const uint8_t* bytes, Offset offset) {
  uint64_t prefix = 0;
  int taken = 0;
  for (const SegmentLayout& segment : key.segments) {
    const uint8_t* start = bytes + offset(segment);
    for (uint16_t i = 0; i < segment.length && taken < 8; ++i, ++taken) {
      uint8_t byte = segment.binary ? start[segment.length - 1 - i] : start[i];
      prefix |= static_cast<uint64_t>(byte) << (56 - 8 * taken);
    }
    if (taken == 8) break;
  }
  return prefix;
}

uint64_t RecordPrefix(const KeyLayout& key, const uint8_t* record) {
  return ComparablePrefix(key, record, [](const SegmentLayout& s) { return s.recordOffset; });
}

uint64_t ValuePrefix(const KeyLayout& key, const uint8_t* value) {
  return ComparablePrefix(key, value, [](const SegmentLayout& s) { return s.keyOffset; });
}

// How far ahead of a walk in key order its records are asked for: far
// enough for them to arrive in time, near enough to stay in the cache.
constexpr uint32_t kWalkAhead = 8;

// Asks for every cache line of `bytes` together, before the first is needed.
void Prefetch(const void* start, size_t bytes) {
  constexpr uintptr_t kLine = 64;
  const uintptr_t first = reinterpret_cast<uintptr_t>(start) & ~(kLine - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(start) + bytes;
  for (uintptr_t line = first; line < end; line += kLine) __builtin_prefetch(reinterpret_cast<const void*>(line));
}

}  // namespace

KeyIndex::Entry KeyIndex::EntryOf(uint32_t slot) const {
  return Entry{RecordPrefix(*key_, store_->Record(slot)), slot};
}

bool KeyIndex::Less(const Entry& a, const Entry& b) const {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  if (!wholeInPrefix_) {
    int order = CompareRecordKeys(*key_, store_->Record(a.slot), store_->Record(b.slot));
    if (order != 0) return order < 0;
  }
  return a.slot < b.slot;
}

// `entries` come in slot order. A stable radix sort by prefix keeps that
// order among equal prefixes, which is the whole order for short keys;
// longer keys sort only their runs of equal prefixes by the records.
void KeyIndex::SortForBuild(std::vector<Entry>& entries) const {
  auto less = [this](const Entry& a, const Entry& b) { return Less(a, b); };
  if (std::is_sorted(entries.begin(), entries.end(), less)) return;
  std::array<std::array<size_t, 256>, 8> counts{};
  for (const Entry& entry : entries) {
    for (int digit = 0; digit < 8; ++digit) ++counts[digit][(entry.prefix >> (8 * digit)) & 0xFF];
  }
  std::vector<Entry> sorted(entries.size());
  for (int digit = 0; digit < 8; ++digit) {
    const int shift = 8 * digit;
    // A byte that all entries share does not reorder anything.
    if (counts[digit][(entries[0].prefix >> shift) & 0xFF] == entries.size()) continue;
    size_t offset = 0;
    for (size_t& count : counts[digit]) offset += std::exchange(count, offset);
    for (const Entry& entry : entries) sorted[counts[digit][(entry.prefix >> shift) & 0xFF]++] = entry;
    entries.swap(sorted);
  }
  if (wholeInPrefix_) return;
  for (auto run = entries.begin(); run != entries.end();) {
    auto end = std::find_if(run, entries.end(), [&](const Entry& e) { return e.prefix != run->prefix; });
    if (end - run > 1) std::sort(run, end, less);
    run = end;
  }
}

void KeyIndex::Build() {
  std::vector<Entry> entries;
  entries.reserve(store_->size());
  for (uint32_t slot = 0; slot < store_->size(); ++slot) {
    if (!IsNullKey(*key_, store_->Record(slot))) entries.push_back(EntryOf(slot));
  }
  SortForBuild(entries);
  blocks_.clear();
  fences_.clear();
  hint_ = Place{0, 0};
  miss_.valid = false;
  // Room left in every block, so that the first inserts do not all split.
  constexpr size_t kBuildFill = kBlockCapacity * 3 / 4;
  for (size_t start = 0; start < entries.size(); start += kBuildFill) {
    const size_t end = std::min(entries.size(), start + kBuildFill);
    Block& block = *NewBlock(blocks_.size());
    for (size_t i = start; i < end; ++i) {
      block.prefixes[block.count] = entries[i].prefix;
      block.slots[block.count++] = entries[i].slot;
    }
    fences_.back() = block.last();
  }
  built_ = true;
}

// The first place whose entry is not before the target, `before(entry)`
// telling whether an entry sorts before it: first over the fences, then
// inside the one block they point to.
template <typename Before>
KeyIndex::Place KeyIndex::LowerBound(Before before) const {
  size_t low = 0, high = fences_.size();
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (before(fences_[middle])) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == fences_.size()) return Place{low, 0};
  const Block& block = *blocks_[low];
  Prefetch(&block, offsetof(Block, slots));
  uint32_t first = 0, last = block.count;
  while (first < last) {
    uint32_t middle = first + (last - first) / 2;
    if (before(block.at(middle))) {
      first = middle + 1;
    } else {
      last = middle;
    }
  }
  return Place{low, first};
}

bool KeyIndex::At(Place place, uint32_t& slot) const {
  if (place.block < blocks_.size() && place.index == blocks_[place.block]->count) {
    place = Place{place.block + 1, 0};
  }
  if (place.block >= blocks_.size()) return false;
  slot = blocks_[place.block]->slots[place.index];
  hint_ = place;
  return true;
}

// An empty block at position `before`, with a fence its caller sets once
// the block holds entries.
KeyIndex::Block* KeyIndex::NewBlock(size_t before) {
  Block* block = new Block;  // entries left unset: only `count` of them are read
  blocks_.insert(blocks_.begin() + static_cast<ptrdiff_t>(before), std::unique_ptr<Block>(block));
  fences_.insert(fences_.begin() + static_cast<ptrdiff_t>(before), Entry{});
  return block;
}

void KeyIndex::RemoveBlock(size_t block) {
  blocks_.erase(blocks_.begin() + static_cast<ptrdiff_t>(block));
  fences_.erase(fences_.begin() + static_cast<ptrdiff_t>(block));
}

void KeyIndex::InsertAt(Place place, const Entry& entry) {
  Block& block = *blocks_[place.block];
  std::copy_backward(block.prefixes + place.index, block.prefixes + block.count, block.prefixes + block.count + 1);
  std::copy_backward(block.slots + place.index, block.slots + block.count, block.slots + block.count + 1);
  block.prefixes[place.index] = entry.prefix;
  block.slots[place.index] = entry.slot;
  ++block.count;
  fences_[place.block] = block.last();
}

// Moves the upper half of a full block into a new block after it.
void KeyIndex::Split(size_t block) {
  Block& lower = *blocks_[block];
  Block& upper = *NewBlock(block + 1);
  const uint32_t keep = lower.count / 2;
  upper.count = lower.count - keep;
  std::copy(lower.prefixes + keep, lower.prefixes + lower.count, upper.prefixes);
  std::copy(lower.slots + keep, lower.slots + lower.count, upper.slots);
  lower.count = keep;
  fences_[block] = lower.last();
  fences_[block + 1] = upper.last();
}

// Folds a block that erases have thinned out into a neighbour, so that
// long runs of updates do not leave the order spread over many near-empty
// blocks (and the fences growing with them).
void KeyIndex::MergeIfSparse(size_t block) {
  if (blocks_[block]->count >= kBlockCapacity / 4) return;
  if (block + 1 < blocks_.size() && MergeWithNext(block)) return;
  if (block > 0) MergeWithNext(block - 1);
}

bool KeyIndex::MergeWithNext(size_t block) {
  Block& lower = *blocks_[block];
  const Block& upper = *blocks_[block + 1];
  // Room is left for inserts, or the merged block would split again soon.
  if (lower.count + upper.count > kBlockCapacity * 3 / 4) return false;
  std::copy(upper.prefixes, upper.prefixes + upper.count, lower.prefixes + lower.count);
  std::copy(upper.slots, upper.slots + upper.count, lower.slots + lower.count);
  lower.count += upper.count;
  fences_[block] = lower.last();
  RemoveBlock(block + 1);
  return true;
}

// The place FindEqual kept, if it was kept for this entry's key; it is
// used up either way, since the order is about to change.
bool KeyIndex::TakeMissPlace(const Entry& entry, Place& place) {
  if (!miss_.valid) return false;
  miss_.valid = false;
  if (miss_.prefix != entry.prefix) return false;
  if (!wholeInPrefix_ && CompareValueToRecord(*key_, miss_.value.data(), store_->Record(entry.slot)) != 0) {
    return false;
  }
  place = miss_.place;
  return true;
}

void KeyIndex::Insert(uint32_t slot) {
  const Entry entry = EntryOf(slot);
  Place place{0, 0};
  const bool placeKnown = TakeMissPlace(entry, place);
  if (blocks_.empty()) NewBlock(0);
  // Records often arrive in key order (a copy of a file read by a key).
  const size_t last = blocks_.size() - 1;
  if (blocks_[last]->count == 0 || Less(fences_[last], entry)) {
    if (blocks_[last]->count == kBlockCapacity) {
      NewBlock(last + 1);
      InsertAt(Place{last + 1, 0}, entry);
    } else {
      InsertAt(Place{last, blocks_[last]->count}, entry);
    }
    return;
  }
  if (!placeKnown) place = LowerBound([&](const Entry& e) { return Less(e, entry); });
  if (blocks_[place.block]->count == kBlockCapacity) {
    Split(place.block);
    const uint32_t lowerCount = blocks_[place.block]->count;
    if (place.index > lowerCount) place = Place{place.block + 1, place.index - lowerCount};
  }
  InsertAt(place, entry);
}

void KeyIndex::Erase(uint32_t slot) {
  miss_.valid = false;
  const Entry entry = EntryOf(slot);
  const Place place = LowerBound([&](const Entry& e) { return Less(e, entry); });
  if (place.block >= blocks_.size()) return;
  Block& block = *blocks_[place.block];
  if (block.slots[place.index] != slot) return;
  std::copy(block.prefixes + place.index + 1, block.prefixes + block.count, block.prefixes + place.index);
  std::copy(block.slots + place.index + 1, block.slots + block.count, block.slots + place.index);
  if (--block.count == 0) {
    RemoveBlock(place.block);
    return;
  }
  fences_[place.block] = block.last();
  MergeIfSparse(place.block);
}

bool KeyIndex::First(uint32_t& slot) const { return At(Place{0, 0}, slot); }

bool KeyIndex::FirstAtLeast(const uint8_t* value, uint32_t& slot) const {
  const uint64_t prefix = ValuePrefix(*key_, value);
  auto before = [&](const Entry& e) {
    if (e.prefix != prefix) return e.prefix < prefix;
    return !wholeInPrefix_ && CompareValueToRecord(*key_, value, store_->Record(e.slot)) > 0;
  };
  if (fences_.empty() || before(fences_.back())) return false;
  return At(LowerBound(before), slot);
}

bool KeyIndex::FindEqual(const uint8_t* value, uint32_t& slot) const {
  miss_.valid = false;
  // Past every key, an Insert finds its place at the end without a search.
  if (!FirstAtLeast(value, slot)) return false;
  const Entry found = blocks_[hint_.block]->at(hint_.index);
  const uint64_t prefix = ValuePrefix(*key_, value);
  if (found.prefix == prefix &&
      (wholeInPrefix_ || CompareValueToRecord(*key_, value, store_->Record(found.slot)) == 0)) {
    return true;
  }
  // No equal key: a record with this one goes right before `found`,
  // whatever its slot.
  miss_.valid = true;
  miss_.prefix = prefix;
  miss_.value.assign(value, value + key_->length);
  miss_.place = hint_;
  return false;
}

// A walk in key order visits records all over the store: the record a few
// steps ahead is asked for, and where to find the one after that, so that
// both arrive while the caller works on this one.
void KeyIndex::PrefetchAhead(Place place) const {
  const Block& block = *blocks_[place.block];
  if (place.index + 2 * kWalkAhead < block.count) store_->PrefetchPlace(block.slots[place.index + 2 * kWalkAhead]);
  if (place.index + kWalkAhead < block.count) {
    Prefetch(store_->Record(block.slots[place.index + kWalkAhead]), store_->recordLength());
  }
}

bool KeyIndex::Next(uint32_t slot, uint32_t& next) const {
  if (hint_.block < blocks_.size() && hint_.index < blocks_[hint_.block]->count &&
      blocks_[hint_.block]->slots[hint_.index] == slot) {
    PrefetchAhead(hint_);
    return At(Place{hint_.block, hint_.index + 1}, next);
  }
  const Entry entry = EntryOf(slot);
  const Place place = LowerBound([&](const Entry& e) { return !Less(entry, e); });
  return At(place, next);
}

}  // namespace recordmanager
