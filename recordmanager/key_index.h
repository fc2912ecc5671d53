// The order of one key: the slots of the records that are part of the key,
// sorted by key value and, among equal values, by physical place (so
// duplicates come back in the order they were inserted).
//
// Slots are kept in short sorted blocks of fixed capacity, and the blocks
// in groups: an insert moves at most one block's worth of entries, a split
// at most one group's worth of block pointers, and a walk in key order
// reads memory in sequence. Each group keeps the fences of its blocks (the
// last entry of every block) side by side, and the index one flat array of
// the groups' fences, so that finding a block is two binary searches over
// contiguous memory that stays in the cache, not a pointer chase per step.
//
// Each entry carries eight bytes of its key in the order they compare:
// the eight after the leading bytes that every key in the index shares, so
// that keys which all begin alike (message ids from one station) still
// compare without touching the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "recordmanager/record_store.h"
#include "recordmanager/schema.h"

namespace recordmanager {

class KeyIndex {
  struct Place {
    size_t group;
    uint32_t block;
    uint32_t index;
  };
  // Where FindEqual last found no record: the place a record with key
  // `value` would be inserted at, valid until the order next changes.
  struct Miss {
    bool valid = false;
    uint64_t prefix = 0;
    std::vector<uint8_t> value;
    Place place{0, 0, 0};
  };

 public:
  // Where a reader's last answer stood, so that a walk in order takes the
  // next entry without a search. Each reader keeps its own: readers share
  // the index, and it keeps none of their places. A cursor that the order
  // changed under is only a worse guess, checked before it is used.
  class Cursor {
    friend class KeyIndex;
    Place place{0, 0, 0};
    Miss miss;
  };

  KeyIndex(const KeyLayout* key, const RecordStore* store);

  bool built() const { return built_; }
  // How many records are part of the key.
  size_t size() const { return entryCount_; }

  // Takes in every record of the store that is part of the key.
  void Build();

  void Insert(uint32_t slot);
  // Takes out `slot`, whose record must still hold the key it was inserted with.
  void Erase(uint32_t slot);

  // Each question takes the asking reader's cursor. Without one, the
  // index's own is used: for the writer of the file, which holds the
  // index alone (a unique-key check before its Insert).
  bool First(uint32_t& slot, Cursor& cursor) const;
  bool First(uint32_t& slot) const { return First(slot, own_); }
  // The first record whose key is at least `value`.
  bool FirstAtLeast(const uint8_t* value, uint32_t& slot, Cursor& cursor) const;
  bool FirstAtLeast(const uint8_t* value, uint32_t& slot) const { return FirstAtLeast(value, slot, own_); }
  // A record whose key is `value`, if there is one (the first such). When
  // there is none, where `value` would go is kept in the cursor until the
  // order next changes, so that the Insert a unique-key check so often
  // comes before does not search for it again.
  bool FindEqual(const uint8_t* value, uint32_t& slot, Cursor& cursor) const;
  bool FindEqual(const uint8_t* value, uint32_t& slot) const { return FindEqual(value, slot, own_); }
  // The record after `slot` in this order; `slot` itself need not be part of the key.
  bool Next(uint32_t slot, uint32_t& next, Cursor& cursor) const;
  bool Next(uint32_t slot, uint32_t& next) const { return Next(slot, next, own_); }

  // The questions of a walk backwards and of reads by range. Equal keys
  // stand in the order of their slots, so a walk backwards meets
  // duplicates latest inserted first, and of several records whose key is
  // `value`, "at most" finds the last inserted, "at least" the first.
  bool Last(uint32_t& slot, Cursor& cursor) const;
  // The first record whose key is greater than `value`.
  bool FirstGreater(const uint8_t* value, uint32_t& slot, Cursor& cursor) const;
  // The last record whose key is less than `value`.
  bool LastLess(const uint8_t* value, uint32_t& slot, Cursor& cursor) const;
  // The last record whose key is at most `value`.
  bool LastAtMost(const uint8_t* value, uint32_t& slot, Cursor& cursor) const;
  // The record before `slot` in this order; `slot` itself need not be part of the key.
  bool Previous(uint32_t slot, uint32_t& previous, Cursor& cursor) const;

  // Calls `visit` with every slot, in this order.
  template <typename Visit>
  void ForEachInOrder(Visit visit) const {
    for (const std::unique_ptr<Group>& group : groups_) {
      for (uint32_t b = 0; b < group->count; ++b) {
        const Block& block = *group->blocks[b];
        for (uint32_t i = 0; i < block.count; ++i) visit(block.slots[i]);
      }
    }
  }

  // Entries, block pointers and fences moved in memory by inserts, erases
  // and rebuilt prefixes since the index was built: what an insert costs
  // beyond its search, in a measure that does not depend on the machine.
  uint64_t movedEntries() const { return moved_; }

 private:
  // 128 entries: a block's prefixes are sixteen cache lines, few enough to
  // fetch all at once when a search enters the block (so a lookup waits
  // about one memory latency, not one per halving step), and an insert
  // moves little.
  static constexpr uint32_t kBlockCapacity = 128;
  // 128 blocks: a group's fences are 2 KB, and the groups' fences of ten
  // million records still fit in the second-level cache.
  static constexpr uint32_t kGroupCapacity = 128;

  struct Entry {
    uint64_t prefix;
    uint32_t slot;
  };

  // Prefixes apart from slots, so that the search inside a block reads
  // only the prefixes.
  struct Block {
    uint32_t count = 0;
    uint64_t prefixes[kBlockCapacity];
    uint32_t slots[kBlockCapacity];

    Entry at(uint32_t i) const { return Entry{prefixes[i], slots[i]}; }
    Entry last() const { return at(count - 1); }
  };

  struct Group {
    uint32_t count = 0;
    Entry fences[kGroupCapacity];  // fences[b] is the last entry of blocks[b]
    std::unique_ptr<Block> blocks[kGroupCapacity];
  };

  // Where each byte of the key, in the order bytes compare, stands in a
  // record and in a key value (binary segments compare from their last byte).
  struct BytePlaces {
    std::vector<uint16_t> offsets;
    bool contiguousPrefix = false;  // the prefix's eight bytes lie in sequence
  };

  uint64_t Prefix(const uint8_t* bytes, const BytePlaces& places) const;
  int CompareShared(const uint8_t* bytes, const BytePlaces& places, uint32_t& differsAt) const;
  void TakeSharedBytes(const uint8_t* record);
  void SetSharedLength(uint32_t length);
  void NarrowSharedTo(const uint8_t* record);
  void RebuildPrefixes();

  Entry EntryOf(uint32_t slot) const;
  bool Less(const Entry& a, const Entry& b) const;
  // Entries whose storage is not cleared first: a big store's are written
  // once, by the threads that fill them.
  struct Entries {
    std::unique_ptr<Entry[]> at;
    size_t size = 0;
  };
  uint32_t SharedWith(const uint8_t* record, uint32_t length) const;
  Entries GatherEntries();
  void SortForBuild(Entries& entries) const;
  void SortRunsOfEqualPrefixes(Entries& entries) const;
  void LayIntoBlocks(const Entries& entries);
  // Whether the record in `slot` is part of the key.
  bool Member(uint32_t slot) const { return store_->Live(slot) && !IsNullKey(*key_, store_->Record(slot)); }
  template <typename Before>
  Place LowerBound(Before before) const;
  Place EndPlace() const;
  bool At(Place place, uint32_t& slot, Cursor& cursor) const;
  bool Before(Place place, uint32_t& slot, Cursor& cursor) const;
  Place PlaceOfValue(const uint8_t* value, bool pastEqual) const;
  bool CursorOn(const Cursor& cursor, uint32_t slot) const;
  bool SlotAhead(Place place, uint32_t steps, uint32_t& slot) const;

  Block& BlockAt(const Place& place) const { return *groups_[place.group]->blocks[place.block]; }
  bool NextBlock(Place& place) const;
  bool PreviousBlock(Place& place) const;
  void SetFence(const Place& place);
  void AddGroup(size_t before);
  Place AddBlock(size_t group, uint32_t before);
  void SplitGroup(size_t group);
  void InsertAt(Place place, const Entry& entry);
  void Split(Place& place);
  void MergeIfSparse(const Place& place);
  bool MergeBlocks(const Place& lower, const Place& upper);
  void RemoveBlock(const Place& place);
  void MergeGroupIfSparse(size_t group);

  bool TakeMissPlace(const Entry& entry, Place& place);

  const KeyLayout* key_;
  const RecordStore* store_;
  bool built_ = false;
  BytePlaces inRecord_;
  BytePlaces inValue_;
  // The first sharedLength_ bytes of every key in the index are those of
  // shared_; the prefixes hold the eight bytes that follow.
  std::vector<uint8_t> shared_;
  uint32_t sharedLength_ = 0;
  bool wholeInPrefix_ = false;  // what follows the shared bytes fits the prefix
  size_t entryCount_ = 0;
  std::vector<std::unique_ptr<Group>> groups_;
  std::vector<Entry> groupFences_;  // groupFences_[g] is the last entry of groups_[g]
  mutable Cursor own_;              // the writer's
  uint64_t moved_ = 0;
};

}  // namespace recordmanager
