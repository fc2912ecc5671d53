// Whether a unique key's value is taken, for as long as nothing has asked
// for the key's order: a load of many records checks every unique key of
// every record, and a hash table answers that with about one cache line
// read, where the ordered index reads a random block of it.
//
// The table holds slots only, in open addressing with linear probing; each
// entry carries 32 bits of its key's hash beside the slot, so that a probe
// reads a record only when the hashes match. Erasing shifts the probe run
// back instead of leaving a marker, so runs of updates leave no debris.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recordmanager/record_store.h"
#include "recordmanager/schema.h"

namespace recordmanager {

class UniqueCheck {
 public:
  UniqueCheck(const KeyLayout* key, const RecordStore* store) : key_(key), store_(store) {}

  bool active() const { return active_; }

  // Takes in every live record of the store that is part of the key.
  void Build();
  // Frees the table: the key's order answers from now on.
  void Drop();

  // `slot`'s record is part of the key.
  void Insert(uint32_t slot);
  // Takes out `slot`, whose record must still hold the key it was inserted with.
  void Erase(uint32_t slot);
  // A record whose key is `value` (a key value, segments side by side), if there is one.
  bool FindEqual(const uint8_t* value, uint32_t& slot) const;

  size_t size() const { return count_; }
  // How many entries the table has room for: a steady number of records
  // keeps it as large as it is, whatever their changes erased.
  size_t capacity() const { return table_.size(); }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  static constexpr size_t kFirstCapacity = 1024;

  static uint32_t SlotOf(uint64_t entry) { return static_cast<uint32_t>(entry); }
  static uint32_t HashOf(uint64_t entry) { return static_cast<uint32_t>(entry >> 32); }
  // Where a hash's probe run starts: its top bits.
  size_t Home(uint32_t hash) const { return static_cast<size_t>(hash) >> shift_; }

  uint32_t HashValue(const uint8_t* value) const;
  uint32_t HashRecord(const uint8_t* record) const;
  void Allocate(size_t capacity);
  void Place(uint64_t entry);

  const KeyLayout* key_;
  const RecordStore* store_;
  std::vector<uint64_t> table_;  // hash << 32 | slot, or kEmpty
  size_t mask_ = 0;
  int shift_ = 32;
  size_t count_ = 0;
  bool active_ = false;
};

}  // namespace recordmanager
