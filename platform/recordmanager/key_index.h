// The order of one key: the slots of the records that are part of the key,
// sorted by key value and, among equal values, by physical place (so
// duplicates come back in the order they were inserted).
//
// Slots are kept in a list of short sorted blocks of fixed capacity: an
// insert moves at most one block's worth of entries, and a walk in key
// order reads memory in sequence. Beside the blocks lies one flat array of
// fences, the last entry of every block, so that finding a block is a
// binary search over contiguous memory that stays in the cache, not a
// pointer chase per step. Each entry carries the first eight bytes of its
// key in the order they compare, so most comparisons never touch the
// records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/recordmanager/record_store.h"
#include "platform/recordmanager/schema.h"

namespace recordmanager {

class KeyIndex {
 public:
  KeyIndex(const KeyLayout* key, const RecordStore* store)
      : key_(key), store_(store), wholeInPrefix_(key->length <= 8) {}

  bool built() const { return built_; }

  // Takes in every record of the store that is part of the key.
  void Build();

  void Insert(uint32_t slot);
  // Takes out `slot`, whose record must still hold the key it was inserted with.
  void Erase(uint32_t slot);

  bool First(uint32_t& slot) const;
  // The first record whose key is at least `value`.
  bool FirstAtLeast(const uint8_t* value, uint32_t& slot) const;
  // A record whose key is `value`, if there is one (the first such). When
  // there is none, where `value` would go is kept until the order next
  // changes, so that the Insert a unique-key check so often comes before
  // does not search for it again.
  bool FindEqual(const uint8_t* value, uint32_t& slot) const;
  // The record after `slot` in this order; `slot` itself need not be part of the key.
  bool Next(uint32_t slot, uint32_t& next) const;

 private:
  // 128 entries: a block's prefixes are sixteen cache lines, few enough to
  // fetch all at once when a search enters the block (so a lookup waits
  // about one memory latency, not one per halving step), an insert moves
  // little, and the fences of a million records still fit in the
  // second-level cache.
  static constexpr uint32_t kBlockCapacity = 128;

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

  struct Place {
    size_t block;
    uint32_t index;
  };

  Entry EntryOf(uint32_t slot) const;
  bool Less(const Entry& a, const Entry& b) const;
  void SortForBuild(std::vector<Entry>& entries) const;
  template <typename Before>
  Place LowerBound(Before before) const;
  bool At(Place place, uint32_t& slot) const;
  void PrefetchAhead(Place place) const;
  Block* NewBlock(size_t before);
  void InsertAt(Place place, const Entry& entry);
  void Split(size_t block);
  void MergeIfSparse(size_t block);
  bool MergeWithNext(size_t block);
  void RemoveBlock(size_t block);

  // Where FindEqual last found no record: the place a record with key
  // `value` would be inserted at, valid until the order next changes.
  struct Miss {
    bool valid = false;
    uint64_t prefix = 0;
    std::vector<uint8_t> value;
    Place place{0, 0};
  };
  bool TakeMissPlace(const Entry& entry, Place& place);

  const KeyLayout* key_;
  const RecordStore* store_;
  bool built_ = false;
  bool wholeInPrefix_ = false;  // keys of up to eight bytes
  std::vector<std::unique_ptr<Block>> blocks_;
  std::vector<Entry> fences_;  // fences_[b] is the last entry of blocks_[b]
  mutable Place hint_{0, 0};   // where the last answer stood, for walks in order
  mutable Miss miss_;
};

}  // namespace recordmanager
