// The order of one key: the slots of the records that are part of the key,
// sorted by key value and, among equal values, by physical place (so
// duplicates come back in the order they were inserted).
//
// Slots are kept in a list of short sorted blocks: an insert moves at most
// one block's worth of entries, and a walk in key order reads memory in
// sequence. Each entry carries the first eight bytes of its key in the
// order they compare, so most comparisons never touch the records.
#pragma once

#include <cstddef>
#include <cstdint>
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
  // A record whose key is `value`, if there is one (the first such).
  bool FindEqual(const uint8_t* value, uint32_t& slot) const;
  // The record after `slot` in this order; `slot` itself need not be part of the key.
  bool Next(uint32_t slot, uint32_t& next) const;

 private:
  struct Place {
    size_t block;
    size_t index;
  };

  struct Entry {
    uint64_t prefix;
    uint32_t slot;
  };

  Entry EntryOf(uint32_t slot) const;
  bool Less(const Entry& a, const Entry& b) const;
  template <typename Before>
  Place LowerBound(Before before) const;
  bool At(Place place, uint32_t& slot) const;

  const KeyLayout* key_;
  const RecordStore* store_;
  bool built_ = false;
  bool wholeInPrefix_ = false;  // keys of up to eight bytes
  std::vector<std::vector<Entry>> blocks_;
  mutable Place hint_{0, 0};  // where the last answer stood, for walks in order
};

}  // namespace recordmanager
