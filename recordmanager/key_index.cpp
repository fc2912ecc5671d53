#include "recordmanager/key_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "recordmanager/prefetch.h"

namespace recordmanager {
namespace {

// How far ahead of a walk in key order its records are asked for: far
// enough for them to arrive in time, near enough to stay in the cache.
constexpr uint32_t kWalkAhead = 8;
// How far ahead of the build's pass over the records in physical order.

}  // namespace

KeyIndex::KeyIndex(const KeyLayout* key, const RecordStore* store) : key_(key), store_(store) {
  for (const SegmentLayout& segment : key->segments) {
    for (uint16_t i = 0; i < segment.length; ++i) {
      const uint16_t at = segment.binary ? static_cast<uint16_t>(segment.length - 1 - i) : i;
      inRecord_.offsets.push_back(static_cast<uint16_t>(segment.recordOffset + at));
      inValue_.offsets.push_back(static_cast<uint16_t>(segment.keyOffset + at));
    }
  }
  shared_.assign(inRecord_.offsets.size(), 0);
  SetSharedLength(0);
}

// --- The shared leading bytes and the prefixes after them ---------------

uint64_t KeyIndex::Prefix(const uint8_t* bytes, const BytePlaces& places) const {
  if (places.contiguousPrefix) {
    uint64_t word;
    std::memcpy(&word, bytes + places.offsets[sharedLength_], sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
  }
  uint64_t prefix = 0;
  const size_t end = std::min<size_t>(places.offsets.size(), sharedLength_ + 8);
  for (size_t i = sharedLength_; i < end; ++i) {
    prefix |= static_cast<uint64_t>(bytes[places.offsets[i]]) << (56 - 8 * (i - sharedLength_));
  }
  return prefix;
}

// How the leading bytes of the key in `bytes` order against the shared
// ones, and where they first differ.
int KeyIndex::CompareShared(const uint8_t* bytes, const BytePlaces& places, uint32_t& differsAt) const {
  for (uint32_t i = 0; i < sharedLength_; ++i) {
    const uint8_t byte = bytes[places.offsets[i]];
    if (byte != shared_[i]) {
      differsAt = i;
      return byte < shared_[i] ? -1 : 1;
    }
  }
  differsAt = sharedLength_;
  return 0;
}

// The first key of an empty index shares all its bytes with itself.
void KeyIndex::TakeSharedBytes(const uint8_t* record) {
  for (size_t i = 0; i < shared_.size(); ++i) shared_[i] = record[inRecord_.offsets[i]];
  SetSharedLength(static_cast<uint32_t>(shared_.size()));
}

void KeyIndex::SetSharedLength(uint32_t length) {
  sharedLength_ = length;
  const size_t keyLength = shared_.size();
  wholeInPrefix_ = keyLength - length <= 8;
  for (BytePlaces* places : {&inRecord_, &inValue_}) {
    places->contiguousPrefix = length + 8 <= keyLength;
    for (uint32_t i = 1; places->contiguousPrefix && i < 8; ++i) {
      places->contiguousPrefix = places->offsets[length + i] == places->offsets[length] + i;
    }
  }
}

// A key that does not begin as all the others do shortens the shared
// bytes to where it differs. That happens at most once for each byte of
// the key, and with varied keys within the first few records.
void KeyIndex::NarrowSharedTo(const uint8_t* record) {
  uint32_t differsAt;
  if (CompareShared(record, inRecord_, differsAt) == 0) return;
  SetSharedLength(differsAt);
  RebuildPrefixes();
}

// Shorter shared bytes leave the order as it was; only the prefixes change.
void KeyIndex::RebuildPrefixes() {
  own_.miss.valid = false;
  for (size_t g = 0; g < groups_.size(); ++g) {
    Group& group = *groups_[g];
    for (uint32_t b = 0; b < group.count; ++b) {
      Block& block = *group.blocks[b];
      for (uint32_t i = 0; i < block.count; ++i) block.prefixes[i] = Prefix(store_->Record(block.slots[i]), inRecord_);
      moved_ += block.count;
      group.fences[b] = block.last();
    }
    groupFences_[g] = group.fences[group.count - 1];
  }
}

// --- Order ---------------------------------------------------------------

KeyIndex::Entry KeyIndex::EntryOf(uint32_t slot) const { return Entry{Prefix(store_->Record(slot), inRecord_), slot}; }

bool KeyIndex::Less(const Entry& a, const Entry& b) const {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  if (!wholeInPrefix_) {
    int order = CompareRecordKeys(*key_, store_->Record(a.slot), store_->Record(b.slot));
    if (order != 0) return order < 0;
  }
  return a.slot < b.slot;
}

// --- Building the order at once --------------------------------------

namespace {

// How many entries of each value each byte of the prefixes has.
using DigitCounts = std::array<std::array<size_t, 256>, 8>;

}  // namespace

// How many of the key's leading bytes in `record`, up to `length`, are the shared ones.
uint32_t KeyIndex::SharedWith(const uint8_t* record, uint32_t length) const {
  for (uint32_t i = 0; i < length; ++i) {
    if (record[inRecord_.offsets[i]] != shared_[i]) return i;
  }
  return length;
}

// Every record that is part of the key as an entry, in slot order. The
// first such record's key is the shared bytes, narrowed to what every
// other record shares with it, before any prefix is taken: the store is
// passed over twice, to narrow the shared bytes, then to take the entries.
KeyIndex::Entries KeyIndex::GatherEntries() {
  const size_t slots = store_->size();
  uint32_t first = 0;
  while (first < slots && !Member(first)) ++first;
  if (first == slots) return Entries{};
  TakeSharedBytes(store_->Record(first));
  size_t count = 0;
  uint32_t sharedLength = sharedLength_;
  for (uint32_t slot = first; slot < slots; ++slot) {
    if (!Member(slot)) continue;
    ++count;
    sharedLength = SharedWith(store_->Record(slot), sharedLength);
  }
  SetSharedLength(sharedLength);
  Entries entries{std::unique_ptr<Entry[]>(new Entry[count]), count};
  Entry* next = entries.at.get();
  for (uint32_t slot = first; slot < slots; ++slot) {
    if (Member(slot)) *next++ = EntryOf(slot);
  }
  return entries;
}

// The entries come in slot order. A stable radix sort by prefix keeps that
// order among equal prefixes, which is the whole order for short keys;
// longer keys sort only their runs of equal prefixes by the records.
void KeyIndex::SortForBuild(Entries& entries) const {
  const size_t size = entries.size;
  auto less = [this](const Entry& a, const Entry& b) { return Less(a, b); };
  if (size < 2 || std::is_sorted(&entries.at[0], &entries.at[0] + size, less)) return;
  DigitCounts counts{};
  for (size_t i = 0; i < size; ++i) {
    for (int digit = 0; digit < 8; ++digit) ++counts[digit][(entries.at[i].prefix >> (8 * digit)) & 0xFF];
  }
  Entries sorted{std::unique_ptr<Entry[]>(new Entry[size]), size};
  for (int digit = 0; digit < 8; ++digit) {
    const int shift = 8 * digit;
    // A byte that all entries share does not reorder anything.
    if (counts[digit][(entries.at[0].prefix >> shift) & 0xFF] == size) continue;
    std::array<size_t, 256> next;
    size_t offset = 0;
    for (int value = 0; value < 256; ++value) {
      next[value] = offset;
      offset += counts[digit][value];
    }
    for (size_t i = 0; i < size; ++i) {
      const Entry& entry = entries.at[i];
      sorted.at[next[(entry.prefix >> shift) & 0xFF]++] = entry;
    }
    std::swap(entries, sorted);
  }
  if (!wholeInPrefix_) SortRunsOfEqualPrefixes(entries);
}

void KeyIndex::SortRunsOfEqualPrefixes(Entries& entries) const {
  auto less = [this](const Entry& a, const Entry& b) { return Less(a, b); };
  Entry* const end = &entries.at[0] + entries.size;
  for (Entry* run = &entries.at[0]; run != end;) {
    Entry* runEnd = std::find_if(run, end, [&](const Entry& e) { return e.prefix != run->prefix; });
    if (runEnd - run > 1) std::sort(run, runEnd, less);
    run = runEnd;
  }
}

// Room is left in every block and group, so that the first inserts do not
// all split.
void KeyIndex::LayIntoBlocks(const Entries& entries) {
  constexpr size_t kBuildFill = kBlockCapacity * 3 / 4;
  constexpr size_t kBuildGroupFill = kGroupCapacity * 3 / 4;
  constexpr size_t kGroupEntries = kBuildFill * kBuildGroupFill;
  const size_t groupCount = (entries.size + kGroupEntries - 1) / kGroupEntries;
  groups_.clear();
  groups_.resize(groupCount);
  groupFences_.assign(groupCount, Entry{});
  for (size_t g = 0; g < groupCount; ++g) {
    groups_[g].reset(new Group);
    Group& group = *groups_[g];
    const size_t groupEnd = std::min(entries.size, (g + 1) * kGroupEntries);
    for (size_t start = g * kGroupEntries; start < groupEnd; start += kBuildFill) {
      group.blocks[group.count].reset(new Block);
      Block& block = *group.blocks[group.count];
      const size_t end = std::min(groupEnd, start + kBuildFill);
      for (size_t i = start; i < end; ++i) {
        block.prefixes[block.count] = entries.at[i].prefix;
        block.slots[block.count++] = entries.at[i].slot;
      }
      group.fences[group.count++] = block.last();
    }
    groupFences_[g] = group.fences[group.count - 1];
  }
}

void KeyIndex::Build() {
  Entries entries = GatherEntries();
  SortForBuild(entries);
  LayIntoBlocks(entries);
  own_ = Cursor();
  entryCount_ = entries.size;
  moved_ = 0;
  built_ = true;
}

// The first place whose entry is not before the target, `before(entry)`
// telling whether an entry sorts before it: over the groups' fences, then
// the fences of the one group they point to, then inside one block.
template <typename Before>
KeyIndex::Place KeyIndex::LowerBound(Before before) const {
  size_t low = 0, high = groupFences_.size();
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (before(groupFences_[middle])) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == groupFences_.size()) return EndPlace();
  const Group& group = *groups_[low];
  uint32_t first = 0, last = group.count;
  while (first < last) {
    uint32_t middle = first + (last - first) / 2;
    if (before(group.fences[middle])) {
      first = middle + 1;
    } else {
      last = middle;
    }
  }
  const uint32_t blockNumber = first;
  const Block& block = *group.blocks[blockNumber];
  PrefetchBytes(&block, offsetof(Block, slots));
  first = 0;
  last = block.count;
  while (first < last) {
    uint32_t middle = first + (last - first) / 2;
    if (before(block.at(middle))) {
      first = middle + 1;
    } else {
      last = middle;
    }
  }
  return Place{low, blockNumber, first};
}

KeyIndex::Place KeyIndex::EndPlace() const { return Place{groups_.size(), 0, 0}; }

bool KeyIndex::At(Place place, uint32_t& slot, Cursor& cursor) const {
  if (place.group < groups_.size() && place.index == BlockAt(place).count && !NextBlock(place)) return false;
  if (place.group >= groups_.size()) return false;
  slot = BlockAt(place).slots[place.index];
  cursor.place = place;
  return true;
}

// --- Blocks and groups ---------------------------------------------------

bool KeyIndex::NextBlock(Place& place) const {
  if (place.block + 1 < groups_[place.group]->count) {
    place = Place{place.group, place.block + 1, 0};
    return true;
  }
  if (place.group + 1 >= groups_.size()) return false;
  place = Place{place.group + 1, 0, 0};
  return true;
}

bool KeyIndex::PreviousBlock(Place& place) const {
  if (place.block > 0) {
    place = Place{place.group, place.block - 1, 0};
    return true;
  }
  if (place.group == 0) return false;
  place = Place{place.group - 1, groups_[place.group - 1]->count - 1, 0};
  return true;
}

void KeyIndex::SetFence(const Place& place) {
  Group& group = *groups_[place.group];
  group.fences[place.block] = BlockAt(place).last();
  if (place.block + 1 == group.count) groupFences_[place.group] = group.fences[place.block];
}

// An empty group at position `before`, with a fence its caller sets once
// the group holds blocks.
void KeyIndex::AddGroup(size_t before) {
  groups_.insert(groups_.begin() + static_cast<ptrdiff_t>(before), std::unique_ptr<Group>(new Group));
  groupFences_.insert(groupFences_.begin() + static_cast<ptrdiff_t>(before), Entry{});
  moved_ += groups_.size() - 1 - before;
}

// An empty block at position `before` of a group, splitting the group
// first if it is full, with a fence its caller sets once the block holds
// entries. Returns where the block ended up.
KeyIndex::Place KeyIndex::AddBlock(size_t group, uint32_t before) {
  if (groups_[group]->count == kGroupCapacity) {
    SplitGroup(group);
    const uint32_t lowerCount = groups_[group]->count;
    if (before > lowerCount) {
      ++group;
      before -= lowerCount;
    }
  }
  Group& target = *groups_[group];
  std::move_backward(target.blocks + before, target.blocks + target.count, target.blocks + target.count + 1);
  std::copy_backward(target.fences + before, target.fences + target.count, target.fences + target.count + 1);
  moved_ += target.count - before;
  target.blocks[before].reset(new Block);  // entries left unset: only `count` of them are read
  target.fences[before] = Entry{};
  ++target.count;
  return Place{group, before, 0};
}

// Moves the upper half of a full group's blocks into a new group after it.
void KeyIndex::SplitGroup(size_t group) {
  AddGroup(group + 1);
  Group& lower = *groups_[group];
  Group& upper = *groups_[group + 1];
  const uint32_t keep = lower.count / 2;
  upper.count = lower.count - keep;
  std::move(lower.blocks + keep, lower.blocks + lower.count, upper.blocks);
  std::copy(lower.fences + keep, lower.fences + lower.count, upper.fences);
  moved_ += upper.count;
  lower.count = keep;
  groupFences_[group] = lower.fences[keep - 1];
  groupFences_[group + 1] = upper.fences[upper.count - 1];
}

void KeyIndex::InsertAt(Place place, const Entry& entry) {
  Block& block = BlockAt(place);
  std::copy_backward(block.prefixes + place.index, block.prefixes + block.count, block.prefixes + block.count + 1);
  std::copy_backward(block.slots + place.index, block.slots + block.count, block.slots + block.count + 1);
  moved_ += block.count - place.index;
  block.prefixes[place.index] = entry.prefix;
  block.slots[place.index] = entry.slot;
  ++block.count;
  SetFence(place);
}

// Moves the upper half of a full block into a new block after it, and
// moves `place` with the entry it stood at.
void KeyIndex::Split(Place& place) {
  const Place upperPlace = AddBlock(place.group, place.block + 1);
  const Place lowerPlace{upperPlace.group, upperPlace.block - 1, 0};
  Block& lower = BlockAt(lowerPlace);
  Block& upper = BlockAt(upperPlace);
  const uint32_t keep = lower.count / 2;
  upper.count = lower.count - keep;
  std::copy(lower.prefixes + keep, lower.prefixes + lower.count, upper.prefixes);
  std::copy(lower.slots + keep, lower.slots + lower.count, upper.slots);
  moved_ += upper.count;
  lower.count = keep;
  SetFence(lowerPlace);
  SetFence(upperPlace);
  if (place.index > keep) {
    place = Place{upperPlace.group, upperPlace.block, place.index - keep};
  } else {
    place = Place{lowerPlace.group, lowerPlace.block, place.index};
  }
}

// Folds a block that erases have thinned out into a neighbour, so that
// long runs of updates do not leave the order spread over many near-empty
// blocks (and the fences growing with them).
void KeyIndex::MergeIfSparse(const Place& place) {
  if (BlockAt(place).count >= kBlockCapacity / 4) return;
  Place next = place;
  if (NextBlock(next) && MergeBlocks(place, next)) return;
  Place previous = place;
  if (PreviousBlock(previous)) MergeBlocks(previous, place);
}

bool KeyIndex::MergeBlocks(const Place& lowerPlace, const Place& upperPlace) {
  Block& lower = BlockAt(lowerPlace);
  const Block& upper = BlockAt(upperPlace);
  // Room is left for inserts, or the merged block would split again soon.
  if (lower.count + upper.count > kBlockCapacity * 3 / 4) return false;
  std::copy(upper.prefixes, upper.prefixes + upper.count, lower.prefixes + lower.count);
  std::copy(upper.slots, upper.slots + upper.count, lower.slots + lower.count);
  moved_ += upper.count;
  lower.count += upper.count;
  SetFence(lowerPlace);
  RemoveBlock(upperPlace);
  return true;
}

void KeyIndex::RemoveBlock(const Place& place) {
  Group& group = *groups_[place.group];
  std::move(group.blocks + place.block + 1, group.blocks + group.count, group.blocks + place.block);
  std::copy(group.fences + place.block + 1, group.fences + group.count, group.fences + place.block);
  moved_ += group.count - place.block - 1;
  group.blocks[--group.count].reset();
  if (group.count == 0) {
    groups_.erase(groups_.begin() + static_cast<ptrdiff_t>(place.group));
    groupFences_.erase(groupFences_.begin() + static_cast<ptrdiff_t>(place.group));
    moved_ += groups_.size() - place.group;
    return;
  }
  groupFences_[place.group] = group.fences[group.count - 1];
  MergeGroupIfSparse(place.group);
}

// Groups thinned out by merged blocks fold together the same way.
void KeyIndex::MergeGroupIfSparse(size_t group) {
  if (groups_[group]->count >= kGroupCapacity / 4) return;
  size_t lowerNumber = group;
  if (group + 1 < groups_.size() && groups_[group]->count + groups_[group + 1]->count <= kGroupCapacity * 3 / 4) {
    lowerNumber = group;
  } else if (group > 0 && groups_[group - 1]->count + groups_[group]->count <= kGroupCapacity * 3 / 4) {
    lowerNumber = group - 1;
  } else {
    return;
  }
  Group& lower = *groups_[lowerNumber];
  Group& upper = *groups_[lowerNumber + 1];
  std::move(upper.blocks, upper.blocks + upper.count, lower.blocks + lower.count);
  std::copy(upper.fences, upper.fences + upper.count, lower.fences + lower.count);
  moved_ += upper.count;
  lower.count += upper.count;
  groupFences_[lowerNumber] = groupFences_[lowerNumber + 1];
  groups_.erase(groups_.begin() + static_cast<ptrdiff_t>(lowerNumber + 1));
  groupFences_.erase(groupFences_.begin() + static_cast<ptrdiff_t>(lowerNumber + 1));
  moved_ += groups_.size() - lowerNumber - 1;
}

// --- Changes -------------------------------------------------------------

// The place FindEqual kept, if it was kept for this entry's key; it is
// used up either way, since the order is about to change.
bool KeyIndex::TakeMissPlace(const Entry& entry, Place& place) {
  if (!own_.miss.valid) return false;
  own_.miss.valid = false;
  if (own_.miss.prefix != entry.prefix) return false;
  if (!wholeInPrefix_ && CompareValueToRecord(*key_, own_.miss.value.data(), store_->Record(entry.slot)) != 0) {
    return false;
  }
  place = own_.miss.place;
  return true;
}

void KeyIndex::Insert(uint32_t slot) {
  const uint8_t* record = store_->Record(slot);
  if (entryCount_ == 0) {
    TakeSharedBytes(record);
  } else {
    NarrowSharedTo(record);
  }
  const Entry entry = EntryOf(slot);
  Place place{0, 0, 0};
  const bool placeKnown = TakeMissPlace(entry, place);
  ++entryCount_;
  if (groups_.empty()) {
    AddGroup(0);
    AddBlock(0, 0);
  }
  // Records often arrive in key order (a copy of a file read by a key).
  const size_t lastGroup = groups_.size() - 1;
  const Place last{lastGroup, groups_[lastGroup]->count - 1, 0};
  const Block& lastBlock = BlockAt(last);
  if (lastBlock.count == 0 || Less(groupFences_[lastGroup], entry)) {
    if (lastBlock.count == kBlockCapacity) {
      InsertAt(AddBlock(lastGroup, last.block + 1), entry);
    } else {
      InsertAt(Place{last.group, last.block, lastBlock.count}, entry);
    }
    return;
  }
  if (!placeKnown) place = LowerBound([&](const Entry& e) { return Less(e, entry); });
  if (BlockAt(place).count == kBlockCapacity) Split(place);
  InsertAt(place, entry);
}

void KeyIndex::Erase(uint32_t slot) {
  own_.miss.valid = false;
  if (entryCount_ == 0) return;
  uint32_t differsAt;
  if (CompareShared(store_->Record(slot), inRecord_, differsAt) != 0) return;
  const Entry entry = EntryOf(slot);
  const Place place = LowerBound([&](const Entry& e) { return Less(e, entry); });
  if (place.group >= groups_.size()) return;
  Block& block = BlockAt(place);
  if (block.slots[place.index] != slot) return;
  std::copy(block.prefixes + place.index + 1, block.prefixes + block.count, block.prefixes + place.index);
  std::copy(block.slots + place.index + 1, block.slots + block.count, block.slots + place.index);
  moved_ += block.count - place.index - 1;
  --entryCount_;
  if (--block.count == 0) {
    RemoveBlock(place);
    return;
  }
  SetFence(place);
  MergeIfSparse(place);
}

// --- Questions -----------------------------------------------------------

bool KeyIndex::First(uint32_t& slot, Cursor& cursor) const { return At(Place{0, 0, 0}, slot, cursor); }

bool KeyIndex::FirstAtLeast(const uint8_t* value, uint32_t& slot, Cursor& cursor) const {
  if (entryCount_ == 0) return false;
  uint32_t differsAt;
  const int shared = CompareShared(value, inValue_, differsAt);
  if (shared < 0) return First(slot, cursor);
  if (shared > 0) return false;
  const uint64_t prefix = Prefix(value, inValue_);
  auto before = [&](const Entry& e) {
    if (e.prefix != prefix) return e.prefix < prefix;
    return !wholeInPrefix_ && CompareValueToRecord(*key_, value, store_->Record(e.slot)) > 0;
  };
  if (before(groupFences_.back())) return false;
  return At(LowerBound(before), slot, cursor);
}

bool KeyIndex::FindEqual(const uint8_t* value, uint32_t& slot, Cursor& cursor) const {
  cursor.miss.valid = false;
  // Past every key, an Insert finds its place at the end without a search.
  if (!FirstAtLeast(value, slot, cursor)) return false;
  uint32_t differsAt;
  // Before every key: the Insert changes the shared bytes, and with them the places.
  if (CompareShared(value, inValue_, differsAt) != 0) return false;
  const Entry found = BlockAt(cursor.place).at(cursor.place.index);
  const uint64_t prefix = Prefix(value, inValue_);
  if (found.prefix == prefix &&
      (wholeInPrefix_ || CompareValueToRecord(*key_, value, store_->Record(found.slot)) == 0)) {
    return true;
  }
  // No equal key: a record with this one goes right before `found`,
  // whatever its slot.
  cursor.miss.valid = true;
  cursor.miss.prefix = prefix;
  cursor.miss.value.assign(value, value + key_->length);
  cursor.miss.place = cursor.place;
  return false;
}

// The slot `steps` entries after `place`, when it lies in this block or the next.
bool KeyIndex::SlotAhead(Place place, uint32_t steps, uint32_t& slot) const {
  const Block& block = BlockAt(place);
  uint32_t index = place.index + steps;
  if (index < block.count) {
    slot = block.slots[index];
    return true;
  }
  index -= block.count;
  if (!NextBlock(place)) return false;
  const Block& next = BlockAt(place);
  if (index >= next.count) return false;
  slot = next.slots[index];
  return true;
}

// Whether the reader's cursor still stands on `slot`: the order may have
// changed under it since.
bool KeyIndex::CursorOn(const Cursor& cursor, uint32_t slot) const {
  return cursor.place.group < groups_.size() && cursor.place.block < groups_[cursor.place.group]->count &&
         cursor.place.index < BlockAt(cursor.place).count && BlockAt(cursor.place).slots[cursor.place.index] == slot;
}

bool KeyIndex::Next(uint32_t slot, uint32_t& next, Cursor& cursor) const {
  if (CursorOn(cursor, slot)) {
    // A walk in key order visits records all over the store: the record a
    // few steps ahead is asked for, and where to find the one after that,
    // so that both arrive while the caller works on this one. (Written out
    // here rather than in a helper of its own: a function that only
    // prefetches looks free of effects, and a compiler may drop the call.)
    uint32_t ahead;
    if (SlotAhead(cursor.place, 2 * kWalkAhead, ahead)) store_->PrefetchPlace(ahead);
    if (SlotAhead(cursor.place, kWalkAhead, ahead)) store_->PrefetchRecord(ahead);
    return At(Place{cursor.place.group, cursor.place.block, cursor.place.index + 1}, next, cursor);
  }
  if (entryCount_ == 0) return false;
  uint32_t differsAt;
  const int shared = CompareShared(store_->Record(slot), inRecord_, differsAt);
  if (shared < 0) return First(next, cursor);
  if (shared > 0) return false;
  const Entry entry = EntryOf(slot);
  const Place place = LowerBound([&](const Entry& e) { return !Less(entry, e); });
  return At(place, next, cursor);
}

// --- Backwards and by range ---------------------------------------------

// The entry just before `place`, which may be the end.
bool KeyIndex::Before(Place place, uint32_t& slot, Cursor& cursor) const {
  if (groups_.empty()) return false;
  if (place.group >= groups_.size()) {
    place.group = groups_.size() - 1;
    place.block = groups_[place.group]->count - 1;
    place.index = BlockAt(place).count;
  }
  if (place.index == 0) {
    if (!PreviousBlock(place)) return false;
    place.index = BlockAt(place).count;
  }
  --place.index;
  slot = BlockAt(place).slots[place.index];
  cursor.place = place;
  return true;
}

// The place of the first entry whose key is not below `value` or, with
// `pastEqual`, above it; the end when there is none.
KeyIndex::Place KeyIndex::PlaceOfValue(const uint8_t* value, bool pastEqual) const {
  uint32_t differsAt;
  const int shared = CompareShared(value, inValue_, differsAt);
  if (shared < 0) return Place{0, 0, 0};
  if (shared > 0) return EndPlace();
  const uint64_t prefix = Prefix(value, inValue_);
  return LowerBound([&](const Entry& e) {
    if (e.prefix != prefix) return e.prefix < prefix;
    if (wholeInPrefix_) return pastEqual;
    const int order = CompareValueToRecord(*key_, value, store_->Record(e.slot));
    return order > 0 || (pastEqual && order == 0);
  });
}

bool KeyIndex::Last(uint32_t& slot, Cursor& cursor) const { return Before(EndPlace(), slot, cursor); }

bool KeyIndex::FirstGreater(const uint8_t* value, uint32_t& slot, Cursor& cursor) const {
  if (entryCount_ == 0) return false;
  return At(PlaceOfValue(value, true), slot, cursor);
}

bool KeyIndex::LastLess(const uint8_t* value, uint32_t& slot, Cursor& cursor) const {
  if (entryCount_ == 0) return false;
  return Before(PlaceOfValue(value, false), slot, cursor);
}

bool KeyIndex::LastAtMost(const uint8_t* value, uint32_t& slot, Cursor& cursor) const {
  if (entryCount_ == 0) return false;
  return Before(PlaceOfValue(value, true), slot, cursor);
}

bool KeyIndex::Previous(uint32_t slot, uint32_t& previous, Cursor& cursor) const {
  if (CursorOn(cursor, slot)) return Before(cursor.place, previous, cursor);
  if (entryCount_ == 0) return false;
  uint32_t differsAt;
  const int shared = CompareShared(store_->Record(slot), inRecord_, differsAt);
  if (shared < 0) return false;
  if (shared > 0) return Last(previous, cursor);
  const Entry entry = EntryOf(slot);
  const Place place = LowerBound([&](const Entry& e) { return Less(e, entry); });
  return Before(place, previous, cursor);
}

}  // namespace recordmanager
