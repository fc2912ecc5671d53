// Whether a unique key's value is taken, for as long as nothing has asked
// for the key's order: a load of many records checks every unique key of
// every record, and a hash table answers that with about one cache line
// read, where the ordered index reads a random block of it.
//
// The table holds slots only, in open addressing with linear probing; each
// entry carries 32 bits of its key's hash beside the slot, so that a probe
// reads a record only when the hashes match. Erasing shifts the probe run
// back instead of leaving a marker, so runs of updates leave no debris.
//
// A copy checks a value nobody holds yet and then takes it in, record after
// record, and each would wait for a random line of a table larger than the
// processor's caches. Up to a table of half a million entries, a presence
// filter small enough to stay cached answers most such checks instead, and
// every entry waits among the last sixteen taken in before it is placed:
// its line is asked for when it comes and is there when it goes in. A
// caller that asks for the lines itself (Prefetch) needs neither.
//
// A check begun on a key no record holds yet keeps no table while the
// values it takes in keep rising (a copy in the order of this very key,
// numbers handed out one after another): only the record of the greatest.
//
// A key of one or two bytes has at most 65,536 values, and its table is
// then a slot for each value: a table of a quarter of a megabyte, where the
// hash table of as many records would be four times that, read at random.
// A bit for each value beside it says whether the value is held; those 8 KB
// stay cached while a copy streams records past and the table does not, so
// that a check of a value nobody holds reads no slot. Two records holding
// one value (a table of slots holds both) turn it into the hash table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recordmanager/large_buffer.h"
#include "recordmanager/presence_filter.h"
#include "recordmanager/record_store.h"
#include "recordmanager/schema.h"

namespace recordmanager {

class UniqueCheck {
 public:
  UniqueCheck(const KeyLayout* key, const RecordStore* store) : key_(key), store_(store) {}

  bool active() const { return rising_ || capacity_ > 0; }

  // Takes in every record of the store that is part of the key.
  void Build();
  // Frees the table: the key's order answers from now on.
  void Drop();
  // About `members` records will be part of the key (a load of known
  // length): the table is made that large at once, now or when it is
  // built, instead of doubling its way there. Each doubling faults in a
  // fresh table and places every entry again; together they come to as
  // much memory as the last table and to as many placings as it holds.
  // But a small table stays in the caches while it grows, and one made
  // large at once is read at random from the first record on: it pays
  // where the caller asks for the lines ahead (Prefetch), or where the
  // table is small anyway (a copy of a mail index, at most 65,535 records).
  void ExpectMembers(size_t members);

  // `slot`'s record is part of the key.
  void Insert(uint32_t slot);
  // Takes out `slot`, whose record must still hold the key it was inserted with.
  void Erase(uint32_t slot);
  // A record whose key is `value` (a key value, segments side by side), if
  // there is one. A value below the greatest of rising ones builds the table.
  bool FindEqual(const uint8_t* value, uint32_t& slot);
  // Asks for the entries a check of `record`'s key will read first. A
  // caller that asks ahead so (a load) has its entries placed at once from
  // then on, and keeps no presence filter: the table's lines are on their
  // way, and the filter would only add a line of its own to wait for.
  void Prefetch(const uint8_t* record);

  size_t size() const { return count_; }
  // How many entries past its home the entry farthest from it stands.
  size_t LongestDisplacement();
  // Whether a check of `value` would get past the presence filter to the
  // table: always when there is no filter.
  bool PassesFilter(const uint8_t* value) const { return filter_.MayHold(HashValue(value)); }
  size_t capacity() const { return capacity_; }
  bool rising() const { return rising_; }
  // The table is a slot for each value: no value is held twice, and
  // FindEqual finds the one record that holds it.
  bool direct() const { return direct_; }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  static constexpr size_t kFirstCapacity = 1024;
  static constexpr uint16_t kDirectKeyLength = 2;

  static uint32_t SlotOf(uint64_t entry) { return static_cast<uint32_t>(entry); }
  static uint32_t HashOf(uint64_t entry) { return static_cast<uint32_t>(entry >> 32); }
  // Where a hash's probe run starts: its top bits, so that doubling the
  // table keeps entries in the same relative order.
  size_t Home(uint32_t hash) const { return static_cast<size_t>(hash) >> shift_; }

  uint32_t HashValue(const uint8_t* value) const;
  uint32_t HashRecord(const uint8_t* record) const;
  void BuildTable();
  void BuildHashTable();
  bool BuildDirect();
  bool InsertDirect(uint32_t slot);
  size_t DirectIndex(const uint8_t* value) const;
  // The slot table's index for the value `record` holds.
  size_t DirectIndexOf(const uint8_t* record) const;
  bool Held(size_t index) const;
  void MarkHeld(size_t index, bool held);
  void InsertRising(uint32_t slot);
  void InsertIntoTable(uint32_t slot);
  void Place(uint64_t entry);
  void Allocate(size_t capacity);
  void Grow(size_t capacity);
  void TakeIn(uint64_t entry);
  void PlaceWaiting();
  void ForgetWaiting();
  bool FindWaiting(const uint8_t* value, uint32_t hash, uint32_t& slot) const;
  void RefilterAfterErasing();

  const KeyLayout* key_;
  const RecordStore* store_;
  uint64_t* Table() const { return reinterpret_cast<uint64_t*>(table_.get()); }
  uint32_t* DirectSlots() const { return reinterpret_cast<uint32_t*>(table_.get()); }

  // hash << 32 | slot, or kEmpty; or, when direct_, the slot holding each
  // value marked held. Advised for huge pages: each check reads
  // one random entry of a table of many megabytes, and a page-table walk
  // for each would cost as much as the read.
  Buffer table_;
  size_t capacity_ = 0;
  size_t expectedCapacity_ = 0;  // what ExpectMembers asked for, or 0
  size_t mask_ = 0;
  int shift_ = 32;
  size_t count_ = 0;
  bool rising_ = false;               // no table: every value taken in rose above the one before
  bool direct_ = false;               // the table is a slot for each value the key can take
  uint32_t greatest_ = 0;             // while rising, the slot of the greatest value
  std::vector<uint64_t> heldValues_;  // when direct_, a bit for each value: a record holds it

  // Entries taken in but not yet placed in the table, oldest at waitingNext_
  // once all kWaitingMost are in use.
  static constexpr size_t kWaitingMost = 16;
  uint64_t waiting_[kWaitingMost] = {};
  size_t waitingCount_ = 0;
  size_t waitingNext_ = 0;
  // Every hash the table holds, and those of entries erased since the
  // filter was last filled from the table.
  PresenceFilter filter_;
  size_t erasedSinceFilled_ = 0;
  bool anticipating_ = false;  // the caller asks for the entries of its inserts ahead
};

}  // namespace recordmanager
