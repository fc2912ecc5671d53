// The key order built in one go at first use must be the order that
// inserting the records one by one gives, for every kind of key; and
// through long runs of inserts, erases and changed keys the index must
// answer every question as a plain sorted list of slots would.
#include "recordmanager/key_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

std::vector<uint32_t> Walk(const KeyIndex& index) {
  std::vector<uint32_t> slots;
  uint32_t slot;
  for (bool more = index.First(slot); more; more = index.Next(slot, slot)) slots.push_back(slot);
  return slots;
}

// From the last entry to the first, turned round into the order forwards.
std::vector<uint32_t> WalkBackwards(const KeyIndex& index) {
  std::vector<uint32_t> slots;
  KeyIndex::Cursor cursor;
  uint32_t slot;
  for (bool more = index.Last(slot, cursor); more; more = index.Previous(slot, slot, cursor)) slots.push_back(slot);
  std::reverse(slots.begin(), slots.end());
  return slots;
}

// An answer of the index that finds a slot or none, against the model's
// place in the order (`order.size()` or past it for none).
void ExpectAnswer(bool found, uint32_t slot, size_t place, const std::vector<uint32_t>& order, const char* question) {
  ASSERT_EQ(found, place < order.size()) << question;
  if (found) {
    ASSERT_EQ(slot, order[place]) << question;
  }
}

TEST(KeyIndexTest, BuildingAtOnceMatchesInsertingOneByOne) {
  const std::vector<std::vector<uint8_t>> specs = {
      testing::Spec(16, 512, 1, {{1, 2, kKeyBinary | kKeyDuplicates, 0}}),
      testing::Spec(16, 512, 1, {{3, 12, kKeyDuplicates | kKeyNull, 'a'}}),  // longer than the prefix
      testing::Spec(16, 512, 1, {{2, 3, kKeyBinary | kKeySegmented | kKeyDuplicates, 0}, {9, 7, 0, 0}}),
      testing::Spec(16, 512, 1, {{9, 1, kKeySegmented | kKeyDuplicates, 0}, {1, 2, kKeyBinary, 0}}),
  };
  std::mt19937 random(3);
  for (const auto& spec : specs) {
    Schema schema;
    ASSERT_EQ(ParseCreationSpec(spec, schema), kSuccess);
    RecordStore store(16);
    KeyIndex incremental(&schema.keys[0], &store);
    incremental.Build();
    for (uint32_t slot = 0; slot < 3000; ++slot) {
      uint8_t record[16];
      for (uint8_t& byte : record) byte = static_cast<uint8_t>("ab\x00\xff"[random() % 4]);
      store.Append(slot, record);
      if (!IsNullKey(schema.keys[0], record)) incremental.Insert(slot);
    }
    KeyIndex built(&schema.keys[0], &store);
    built.Build();
    std::vector<uint32_t> order = Walk(built);
    EXPECT_EQ(order, Walk(incremental));
    // And it is the order the key defines: by value, then by slot.
    for (size_t i = 1; i < order.size(); ++i) {
      int byValue = CompareRecordKeys(schema.keys[0], store.Record(order[i - 1]), store.Record(order[i]));
      ASSERT_TRUE(byValue < 0 || (byValue == 0 && order[i - 1] < order[i]));
    }
  }
}

constexpr uint16_t kLength = 32;

// Key layouts that stress different comparisons: a two-byte integer with
// long runs of duplicates that span blocks, a string longer than the
// eight-byte prefix whose values often share it, a segmented key mixing
// both, and a null key.
std::vector<std::vector<uint8_t>> ModelSpecs() {
  return {
      testing::Spec(kLength, 512, 1, {{1, 2, kKeyBinary | kKeyDuplicates, 0}}),
      testing::Spec(kLength, 512, 1, {{3, 12, kKeyDuplicates | kKeyNull, 'a'}}),
      testing::Spec(kLength, 512, 1, {{2, 3, kKeyBinary | kKeySegmented | kKeyDuplicates, 0}, {9, 7, 0, 0}}),
      testing::Spec(kLength, 512, 1, {{5, 6, 0, 0}}),
  };
}

// Keys that all begin alike: the first `length` bytes of every record are
// the same, but for one record in `changedOneIn` (if not 0) that differs at
// one of them, which may come before or after all the others.
struct SharedLead {
  uint16_t length = 0;
  uint32_t changedOneIn = 0;
};

// Mostly 'a', so that long keys often agree beyond their first eight bytes.
void RandomRecord(std::mt19937& random, uint8_t* record, const SharedLead& lead = {}) {
  for (uint16_t i = 0; i < kLength; ++i) {
    uint32_t pick = random() % 8;
    record[i] = static_cast<uint8_t>(pick < 5 ? 'a' : "b\x00\xff"[pick - 5]);
  }
  if (random() % 12 == 0) std::memset(record, 'a', kLength);  // null for the null key
  for (uint16_t i = 0; i < lead.length; ++i) record[i] = static_cast<uint8_t>("MSG@STN0-1993-12"[i % 16]);
  if (lead.changedOneIn != 0 && random() % lead.changedOneIn == 0) {
    record[random() % lead.length] = static_cast<uint8_t>(random());
  }
}

// The order as the key defines it, computed the slow and obvious way.
class SortedModel {
 public:
  SortedModel(const KeyLayout& key, const RecordStore& store) : key_(key), store_(store) {}

  const std::vector<uint32_t>& slots() const { return slots_; }
  bool Holds(uint32_t slot) const { return std::find(slots_.begin(), slots_.end(), slot) != slots_.end(); }

  // The key's bytes in the order they compare, zeros after them (every
  // key of a layout is as long as the others); no allocation, as the
  // model asks for it at every step of every search.
  using Bytes = std::array<uint8_t, kLength>;
  Bytes Comparable(const uint8_t* record) const {
    Bytes bytes{};
    size_t at = 0;
    for (const SegmentLayout& segment : key_.segments) {
      const uint8_t* part = record + segment.recordOffset;
      for (uint16_t i = 0; i < segment.length; ++i) {
        bytes[at++] = segment.binary ? part[segment.length - 1 - i] : part[i];
      }
    }
    return bytes;
  }

  // Where a record holding `record`'s key at `slot` stands: the first entry after it.
  size_t UpperBound(const uint8_t* record, uint32_t slot) const {
    const Bytes target = Comparable(record);
    return PartitionPoint([&](uint32_t s) {
      const Bytes here = Comparable(store_.Record(s));
      return here < target || (here == target && s <= slot);
    });
  }

  size_t FirstAtLeast(const uint8_t* record) const {
    const Bytes target = Comparable(record);
    return PartitionPoint([&](uint32_t s) { return Comparable(store_.Record(s)) < target; });
  }

  size_t FirstGreater(const uint8_t* record) const {
    const Bytes target = Comparable(record);
    return PartitionPoint([&](uint32_t s) { return Comparable(store_.Record(s)) <= target; });
  }

  // Where a record holding `record`'s key at `slot` stands, or would.
  size_t LowerBound(const uint8_t* record, uint32_t slot) const {
    const Bytes target = Comparable(record);
    return PartitionPoint([&](uint32_t s) {
      const Bytes here = Comparable(store_.Record(s));
      return here < target || (here == target && s < slot);
    });
  }

  void Insert(uint32_t slot) {
    slots_.insert(slots_.begin() + static_cast<ptrdiff_t>(UpperBound(store_.Record(slot), slot)), slot);
  }
  void Erase(uint32_t slot) { slots_.erase(std::find(slots_.begin(), slots_.end(), slot)); }

 private:
  template <typename Before>
  size_t PartitionPoint(Before before) const {
    return static_cast<size_t>(std::partition_point(slots_.begin(), slots_.end(), before) - slots_.begin());
  }

  const KeyLayout& key_;
  const RecordStore& store_;
  std::vector<uint32_t> slots_;
};

// Every answer of the index against the model: the whole walk, Next from
// every slot of the store (in the key or not, in an order that defeats the
// walk's hint), and FirstAtLeast and FindEqual for every key held and for
// keys that are not.
void ExpectSameAnswers(const KeyIndex& index, const SortedModel& model, const KeyLayout& key, const RecordStore& store,
                       std::mt19937& random, const SharedLead& lead = {}) {
  ASSERT_EQ(Walk(index), model.slots());
  ASSERT_EQ(WalkBackwards(index), model.slots());
  std::vector<uint32_t> everySlot(store.size());
  for (uint32_t slot = 0; slot < store.size(); ++slot) everySlot[slot] = slot;
  std::shuffle(everySlot.begin(), everySlot.end(), random);
  const std::vector<uint32_t>& order = model.slots();
  for (uint32_t slot : everySlot) {
    size_t after = model.UpperBound(store.Record(slot), slot);
    uint32_t next = 0;
    bool found = index.Next(slot, next);
    ASSERT_EQ(found, after < order.size()) << "Next from slot " << slot;
    if (found) {
      ASSERT_EQ(next, order[after]) << "Next from slot " << slot;
    }
    // A fresh cursor each time, so that Previous searches rather than steps.
    KeyIndex::Cursor cursor;
    const size_t at = model.LowerBound(store.Record(slot), slot);
    uint32_t previous = 0;
    found = index.Previous(slot, previous, cursor);
    ASSERT_NO_FATAL_FAILURE(ExpectAnswer(found, previous, at == 0 ? SIZE_MAX : at - 1, order, "Previous"))
        << "from slot " << slot;
  }
  std::vector<std::vector<uint8_t>> probes;
  for (uint32_t slot : everySlot) probes.emplace_back(store.Record(slot), store.Record(slot) + kLength);
  for (int i = 0; i < 50; ++i) {
    probes.emplace_back(kLength);
    RandomRecord(random, probes.back().data(), lead);
  }
  // Keys that leave the shared bytes, below and above every key held.
  for (uint32_t i = 0; i < std::min<uint32_t>(store.size(), 20) && lead.length > 0; ++i) {
    for (uint8_t byte : {uint8_t{0x00}, uint8_t{0xFF}}) {
      probes.emplace_back(store.Record(everySlot[i]), store.Record(everySlot[i]) + kLength);
      probes.back()[random() % lead.length] = byte;
    }
  }
  uint8_t value[kMaxKeyLength];
  for (const std::vector<uint8_t>& probe : probes) {
    CopyKeyValue(key, probe.data(), value);
    size_t atLeast = model.FirstAtLeast(probe.data());
    uint32_t slot = 0;
    bool found = index.FirstAtLeast(value, slot);
    ASSERT_EQ(found, atLeast < order.size());
    if (found) {
      ASSERT_EQ(slot, order[atLeast]);
    }
    bool equal =
        atLeast < order.size() && model.Comparable(store.Record(order[atLeast])) == model.Comparable(probe.data());
    ASSERT_EQ(index.FindEqual(value, slot), equal);
    if (equal) {
      ASSERT_EQ(slot, order[atLeast]);
    }
    KeyIndex::Cursor cursor;
    const size_t greater = model.FirstGreater(probe.data());
    found = index.FirstGreater(value, slot, cursor);
    ASSERT_NO_FATAL_FAILURE(ExpectAnswer(found, slot, greater, order, "FirstGreater"));
    found = index.LastLess(value, slot, cursor);
    ASSERT_NO_FATAL_FAILURE(ExpectAnswer(found, slot, atLeast == 0 ? SIZE_MAX : atLeast - 1, order, "LastLess"));
    found = index.LastAtMost(value, slot, cursor);
    ASSERT_NO_FATAL_FAILURE(ExpectAnswer(found, slot, greater == 0 ? SIZE_MAX : greater - 1, order, "LastAtMost"));
  }
}

// The lookup a unique-key check makes before an Insert: for the key about
// to be inserted (whose place the index may then keep), for some other key
// (whose place must not be used for this one), or none.
void MaybeLookUpFirst(const KeyIndex& index, const KeyLayout& key, const uint8_t* record, std::mt19937& random,
                      const SharedLead& lead) {
  uint8_t value[kMaxKeyLength];
  const uint32_t pick = random() % 4;
  if (pick == 3) return;
  if (pick < 2) {
    CopyKeyValue(key, record, value);
  } else {
    uint8_t other[kLength];
    RandomRecord(random, other, lead);
    CopyKeyValue(key, other, value);
  }
  uint32_t slot;
  index.FindEqual(value, slot);
}

struct Phase {
  int operations;
  int insertShare;  // of ten: inserts; the rest split between erases and changed keys
};

// Grows the index far past one block, thins it out again so that blocks
// merge, and mixes in changed keys, checking every answer along the way.
void RunPhases(const std::vector<uint8_t>& spec, bool buildFromStore, uint32_t seed, const SharedLead& lead = {},
               int checkEvery = 997) {
  Schema schema;
  ASSERT_EQ(ParseCreationSpec(spec, schema), kSuccess);
  const KeyLayout& key = schema.keys[0];
  std::mt19937 random(seed);
  RecordStore store(kLength);
  SortedModel model(key, store);
  uint8_t record[kLength];
  if (buildFromStore) {
    for (uint32_t slot = 0; slot < 1500; ++slot) {
      RandomRecord(random, record, lead);
      store.Append(slot, record);
      if (!IsNullKey(key, store.Record(slot))) model.Insert(slot);
    }
  }
  KeyIndex index(&key, &store);
  index.Build();
  ASSERT_NO_FATAL_FAILURE(ExpectSameAnswers(index, model, key, store, random, lead));
  const Phase phases[] = {{4000, 9}, {3500, 0}, {3000, 5}, {1500, 8}};
  int done = 0;
  for (const Phase& phase : phases) {
    for (int i = 0; i < phase.operations; ++i, ++done) {
      if (done % checkEvery == 0) {
        ASSERT_NO_FATAL_FAILURE(ExpectSameAnswers(index, model, key, store, random, lead));
      }
      const int pick = static_cast<int>(random() % 10);
      if (pick < phase.insertShare || model.slots().empty()) {
        RandomRecord(random, record, lead);
        uint32_t slot = store.size();
        store.Append(slot, record);
        if (!IsNullKey(key, record)) {
          MaybeLookUpFirst(index, key, record, random, lead);
          index.Insert(slot);
          model.Insert(slot);
        }
        continue;
      }
      uint32_t slot = model.slots()[random() % model.slots().size()];
      const bool changed = pick % 2 != 0;
      if (changed) RandomRecord(random, record, lead);
      // A lookup of the new key before the erase: the place it leaves is
      // stale once the erase has changed the order.
      if (changed) MaybeLookUpFirst(index, key, record, random, lead);
      index.Erase(slot);
      model.Erase(slot);
      if (!changed) continue;
      // A changed key: out under the old value, in under the new one.
      store.Replace(slot, record);
      if (!IsNullKey(key, store.Record(slot))) {
        if (random() % 2 == 0) MaybeLookUpFirst(index, key, record, random, lead);
        index.Insert(slot);
        model.Insert(slot);
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSameAnswers(index, model, key, store, random, lead)) << "after a phase";
  }
}

TEST(KeyIndexTest, AnswersAsASortedListThroughGrowthShrinkageAndChangedKeys) {
  uint32_t seed = 11;
  for (const auto& spec : ModelSpecs()) {
    for (bool buildFromStore : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      ASSERT_NO_FATAL_FAILURE(RunPhases(spec, buildFromStore, seed++));
    }
  }
}

// Keys whose first sixteen bytes are all the same compare on the bytes
// after them: a string that fits in the entries after those bytes, one
// that does not, and one split over a binary segment. Then the same with
// now and then a key that breaks the shared run, below or above the rest,
// while the index holds many.
TEST(KeyIndexTest, KeysSharingTheirFirstSixteenBytesAnswerAsASortedList) {
  const std::vector<std::vector<uint8_t>> specs = {
      testing::Spec(kLength, 512, 1, {{1, 24, kKeyDuplicates, 0}}),
      testing::Spec(kLength, 512, 1, {{1, 29, kKeyDuplicates, 0}}),
      testing::Spec(kLength, 512, 1, {{1, 14, kKeySegmented | kKeyDuplicates, 0}, {15, 6, kKeyBinary, 0}}),
  };
  uint32_t seed = 41;
  for (const auto& spec : specs) {
    // Inserted one by one; then built at once from a store that holds keys
    // which break the run, with more of them inserted later.
    SCOPED_TRACE("seed " + std::to_string(seed));
    ASSERT_NO_FATAL_FAILURE(RunPhases(spec, false, seed++, SharedLead{16, 0}, 2999));
    ASSERT_NO_FATAL_FAILURE(RunPhases(spec, true, seed++, SharedLead{16, 900}, 2999));
  }
}

// The build sorts by the entries' prefixes in linear time; its order must
// be the one a comparison sort by the whole key, then by slot, gives, on
// one thread and in eight pieces side by side. Cases: every key different,
// few values (long runs of ties across the radix digits and the pieces),
// keys that differ only after their first eight or sixteen bytes, keys
// that all share sixteen bytes but one near the end of the store, keys that
// differ only in the prefix's last byte, null keys (the first records'
// among them), every key null, and stores already in key order or in
// reverse.
TEST(KeyIndexTest, BuildOrdersAsAComparisonSortOfTheWholeKey) {
  struct Case {
    const char* name;
    std::vector<uint8_t> spec;
    // Writes the key bytes of record number `i` of `count`.
    void (*fill)(std::mt19937& random, uint32_t i, uint32_t count, uint8_t* record);
  };
  const std::vector<Case> cases = {
      {"distinct binary", testing::Spec(kLength, 512, 1, {{1, 8, kKeyBinary | kKeyDuplicates, 0}}),
       [](std::mt19937& random, uint32_t, uint32_t, uint8_t* record) {
         for (int b = 0; b < 8; ++b) record[b] = static_cast<uint8_t>(random());
       }},
      {"few values", testing::Spec(kLength, 512, 1, {{1, 12, kKeyDuplicates, 0}}),
       [](std::mt19937& random, uint32_t, uint32_t, uint8_t* record) {
         std::memset(record, "ab"[random() % 2], 12);
         record[random() % 12] = static_cast<uint8_t>("xyz"[random() % 3]);
       }},
      {"after sixteen shared bytes", testing::Spec(kLength, 512, 1, {{1, 22, kKeyDuplicates, 0}}),
       [](std::mt19937& random, uint32_t, uint32_t, uint8_t* record) {
         std::memcpy(record, "MSG@STN0-1993-12", 16);
         for (int b = 16; b < 22; ++b) record[b] = static_cast<uint8_t>("0123"[random() % 4]);
       }},
      {"beyond the prefix only", testing::Spec(kLength, 512, 1, {{1, 20, kKeyDuplicates, 0}}),
       [](std::mt19937& random, uint32_t, uint32_t, uint8_t* record) {
         // Two leads, so nothing is shared and the prefix is the first eight bytes.
         std::memcpy(record, random() % 2 ? "AAAAAAAA" : "AAAAAAAB", 8);
         for (int b = 8; b < 20; ++b) record[b] = static_cast<uint8_t>("pq"[random() % 2]);
       }},
      {"shared by all but one near the end", testing::Spec(kLength, 512, 1, {{1, 20, kKeyDuplicates, 0}}),
       [](std::mt19937& random, uint32_t i, uint32_t count, uint8_t* record) {
         std::memcpy(record, "MSG@STN0-1993-12", 16);
         for (int b = 16; b < 20; ++b) record[b] = static_cast<uint8_t>("0123"[random() % 4]);
         if (i == count - 5) record[3] = '!';  // before every other key
       }},
      {"last prefix byte", testing::Spec(kLength, 512, 1, {{1, 8, kKeyDuplicates, 0}}),
       [](std::mt19937& random, uint32_t, uint32_t, uint8_t* record) {
         std::memcpy(record, "KEYKEYK", 7);
         record[7] = static_cast<uint8_t>(random() % 7);
         if (random() % 50 == 0) record[0] = 'A';
       }},
      {"null keys", testing::Spec(kLength, 512, 1, {{3, 10, kKeyDuplicates | kKeyNull, ' '}}),
       [](std::mt19937& random, uint32_t i, uint32_t, uint8_t* record) {
         for (int b = 2; b < 12; ++b) record[b] = static_cast<uint8_t>(random() % 3 == 0 ? ' ' : "cd"[random() % 2]);
         if (i < 3 || random() % 4 == 0) std::memset(record + 2, ' ', 10);
       }},
      {"every key null", testing::Spec(kLength, 512, 1, {{3, 10, kKeyDuplicates | kKeyNull, ' '}}),
       [](std::mt19937&, uint32_t, uint32_t, uint8_t* record) { std::memset(record + 2, ' ', 10); }},
      {"in key order", testing::Spec(kLength, 512, 1, {{1, 4, kKeyBinary, 0}}),
       [](std::mt19937&, uint32_t i, uint32_t, uint8_t* record) { StoreWordAt(record, static_cast<uint16_t>(i)); }},
      {"in reverse", testing::Spec(kLength, 512, 1, {{1, 4, kKeyBinary | kKeyDuplicates, 0}}),
       [](std::mt19937&, uint32_t i, uint32_t count, uint8_t* record) {
         StoreWordAt(record + 1, static_cast<uint16_t>(count - i));
       }},
  };
  std::mt19937 random(5);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Schema schema;
    ASSERT_EQ(ParseCreationSpec(test.spec, schema), kSuccess);
    const KeyLayout& key = schema.keys[0];
    RecordStore store(kLength);
    constexpr uint32_t kCount = 20000;
    for (uint32_t i = 0; i < kCount; ++i) {
      uint8_t record[kLength] = {};
      test.fill(random, i, kCount, record);
      store.Append(i, record);
    }
    std::vector<uint32_t> expected;
    for (uint32_t slot = 0; slot < store.size(); ++slot) {
      if (!IsNullKey(key, store.Record(slot))) expected.push_back(slot);
    }
    std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
      return CompareRecordKeys(key, store.Record(a), store.Record(b)) < 0;
    });
    KeyIndex index(&key, &store);
    index.Build();
    ASSERT_EQ(Walk(index), expected);
  }
}

// Eight random bytes as a binary key: the order is that of the integers.
class RandomKeys {
 public:
  RandomKeys() {
    EXPECT_EQ(ParseCreationSpec(testing::Spec(8, 512, 1, {{1, 8, kKeyBinary | kKeyDuplicates, 0}}), schema_), kSuccess);
  }
  const KeyLayout& key() const { return schema_.keys[0]; }
  RecordStore& store() { return store_; }

  void Insert(KeyIndex& index, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t value = random_();
      uint8_t record[8];
      std::memcpy(record, &value, sizeof record);
      const uint32_t slot = store_.size();
      store_.Append(slot, record);
      index.Insert(slot);
      values_.push_back(value);
    }
  }

  // The slots in `held`, in the order the key defines: by value, then by slot.
  std::vector<uint32_t> Sorted(std::vector<uint32_t> held) const {
    std::sort(held.begin(), held.end(),
              [&](uint32_t a, uint32_t b) { return values_[a] != values_[b] ? values_[a] < values_[b] : a < b; });
    return held;
  }

  std::mt19937_64& random() { return random_; }

 private:
  Schema schema_;
  RecordStore store_{8};
  std::vector<uint64_t> values_;
  std::mt19937_64 random_{7};
};

// The whole walk, and Next and FindEqual from a sample of the slots held,
// which land all over the blocks and the groups that hold them.
void ExpectOrder(const KeyIndex& index, const std::vector<uint32_t>& order, RandomKeys& keys) {
  ASSERT_EQ(Walk(index), order);
  for (int i = 0; i < 3000 && !order.empty(); ++i) {
    const size_t at = keys.random()() % order.size();
    uint32_t next = 0;
    const bool found = index.Next(order[at], next);
    ASSERT_EQ(found, at + 1 < order.size());
    if (found) {
      ASSERT_EQ(next, order[at + 1]);
    }
    uint8_t value[8];
    CopyKeyValue(keys.key(), keys.store().Record(order[at]), value);
    uint32_t equal = 0;
    ASSERT_TRUE(index.FindEqual(value, equal));
    ASSERT_EQ(keys.store().Id(equal), keys.store().Id(order[at]));
  }
}

// Random inserts far past the splits of blocks and of the groups that
// hold them: the order stays right, and the entries an insert moves (its
// work besides the search) stay as many as the index grows, where shifting
// one flat array of all the blocks would move more and more. Then most
// records go again, in random order, so that blocks and groups merge.
TEST(KeyIndexTest, RandomInsertsMoveNoMoreEntriesAsTheIndexGrows) {
  RandomKeys keys;
  KeyIndex index(&keys.key(), &keys.store());
  index.Build();
  constexpr uint32_t kWindow = 20000;
  constexpr uint32_t kRecords = 400000;
  keys.Insert(index, kWindow);
  uint64_t before = index.movedEntries();
  keys.Insert(index, kWindow);
  const double early = static_cast<double>(index.movedEntries() - before) / kWindow;
  keys.Insert(index, kRecords - 3 * kWindow);
  before = index.movedEntries();
  keys.Insert(index, kWindow);
  const double late = static_cast<double>(index.movedEntries() - before) / kWindow;
  EXPECT_GT(early, 0.0);
  EXPECT_LE(late, early * 1.25) << "entries moved per insert: " << early << " at " << 2 * kWindow << " records, "
                                << late << " at " << kRecords;

  std::vector<uint32_t> held(kRecords);
  for (uint32_t slot = 0; slot < kRecords; ++slot) held[slot] = slot;
  ASSERT_NO_FATAL_FAILURE(ExpectOrder(index, keys.Sorted(held), keys));

  std::shuffle(held.begin(), held.end(), keys.random());
  const size_t kept = kRecords / 20;
  for (size_t i = kept; i < held.size(); ++i) index.Erase(held[i]);
  held.resize(kept);
  ASSERT_NO_FATAL_FAILURE(ExpectOrder(index, keys.Sorted(held), keys));
  keys.Insert(index, kWindow);
  for (uint32_t slot = kRecords; slot < kRecords + kWindow; ++slot) held.push_back(slot);
  ASSERT_NO_FATAL_FAILURE(ExpectOrder(index, keys.Sorted(held), keys));
}

// Records that arrive in key order take the quick way at the end; records
// then inserted between them must split those full blocks correctly, and
// erasing a whole run of duplicates must leave the neighbours intact.
TEST(KeyIndexTest, InsertsBetweenRecordsThatArrivedInKeyOrder) {
  Schema schema;
  ASSERT_EQ(ParseCreationSpec(testing::Spec(kLength, 512, 1, {{1, 2, kKeyBinary | kKeyDuplicates, 0}}), schema),
            kSuccess);
  const KeyLayout& key = schema.keys[0];
  RecordStore store(kLength);
  SortedModel model(key, store);
  KeyIndex index(&key, &store);
  index.Build();
  std::mt19937 random(5);
  uint8_t record[kLength] = {};
  auto add = [&](uint16_t value) {
    StoreWordAt(record, value);
    uint32_t slot = store.size();
    store.Append(slot, record);
    index.Insert(slot);
    model.Insert(slot);
  };
  for (uint16_t value = 0; value < 3000; ++value) add(static_cast<uint16_t>(value * 4));
  ASSERT_NO_FATAL_FAILURE(ExpectSameAnswers(index, model, key, store, random));
  for (int i = 0; i < 2000; ++i) add(static_cast<uint16_t>(random() % 12000));
  for (int i = 0; i < 700; ++i) add(0x2000);  // one value over several blocks
  ASSERT_NO_FATAL_FAILURE(ExpectSameAnswers(index, model, key, store, random));
  std::vector<uint32_t> run;
  for (uint32_t slot : model.slots()) {
    if (store.Record(slot)[0] == 0x00 && store.Record(slot)[1] == 0x20) run.push_back(slot);
  }
  ASSERT_GT(run.size(), 700u);
  for (uint32_t slot : run) {
    index.Erase(slot);
    model.Erase(slot);
  }
  ASSERT_NO_FATAL_FAILURE(ExpectSameAnswers(index, model, key, store, random));
}

}  // namespace
}  // namespace recordmanager
