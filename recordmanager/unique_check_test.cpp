// The unique-key check must answer as a plain map from key values to the
// slots holding them would, through inserts, erases and changed keys, and
// over many doublings of its table; erasing must leave nothing behind that
// makes the table grow under a steady number of records.
#include "recordmanager/unique_check.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

constexpr uint16_t kLength = 24;
using Value = std::vector<uint8_t>;

// A binary key, a segmented key mixing a string and a number, a string
// longer than eight bytes that is null at spaces, and a one-byte key whose
// few values each stand in many records.
std::vector<std::vector<uint8_t>> CheckSpecs() {
  return {
      testing::Spec(kLength, 512, 1, {{1, 4, kKeyBinary, 0}}),
      testing::Spec(kLength, 512, 1, {{2, 3, kKeySegmented, 0}, {9, 2, kKeyBinary, 0}}),
      testing::Spec(kLength, 512, 1, {{3, 12, kKeyNull, ' '}}),
      testing::Spec(kLength, 512, 1, {{7, 1, 0, 0}}),
  };
}

// Key bytes from a small alphabet, so that equal values are frequent;
// every so often all spaces, the null value of the null key.
void RandomRecord(std::mt19937& random, uint8_t* record) {
  for (uint16_t i = 0; i < kLength; ++i) record[i] = static_cast<uint8_t>(" ab\x00\xff"[random() % 5]);
  if (random() % 10 == 0) std::fill(record, record + kLength, ' ');
}

Value ValueOf(const KeyLayout& key, const uint8_t* record) {
  Value value(key.length);
  CopyKeyValue(key, record, value.data());
  return value;
}

// What the check must say: for every key value, the slots holding it.
class Model {
 public:
  explicit Model(const KeyLayout& key) : key_(key) {}
  void Insert(const uint8_t* record, uint32_t slot) { slots_[ValueOf(key_, record)].insert(slot); }
  void Erase(const uint8_t* record, uint32_t slot) {
    auto found = slots_.find(ValueOf(key_, record));
    found->second.erase(slot);
    if (found->second.empty()) slots_.erase(found);
  }
  const std::set<uint32_t>* Holders(const Value& value) const {
    auto found = slots_.find(value);
    return found == slots_.end() ? nullptr : &found->second;
  }
  size_t size() const {
    size_t count = 0;
    for (const auto& entry : slots_) count += entry.second.size();
    return count;
  }

 private:
  const KeyLayout& key_;
  std::map<Value, std::set<uint32_t>> slots_;
};

// Eight-byte records whose first four bytes are a unique binary key.
Schema FourByteKey() {
  Schema schema;
  EXPECT_EQ(ParseCreationSpec(testing::Spec(8, 512, 1, {{1, 4, kKeyBinary, 0}}), schema), kSuccess);
  return schema;
}

// A 4-byte value for each slot, scattered, so that the values do not rise
// and the check keeps a table.
Value ScatteredValue(uint32_t slot) {
  Value value(4);
  StoreLongAt(value.data(), (slot + 1) * 2654435761u);
  return value;
}

void ExpectAnswer(UniqueCheck& check, const Model& model, const Value& value) {
  uint32_t slot = UINT32_MAX;
  const std::set<uint32_t>* holders = model.Holders(value);
  const bool found = check.FindEqual(value.data(), slot);
  ASSERT_EQ(found, holders != nullptr);
  if (found) {
    ASSERT_EQ(holders->count(slot), 1u) << "slot " << slot;
  }
}

TEST(UniqueCheckTest, AnswersAsAMapThroughInsertsErasesAndChangedKeys) {
  std::mt19937 random(14);
  for (const auto& spec : CheckSpecs()) {
    Schema schema;
    ASSERT_EQ(ParseCreationSpec(spec, schema), kSuccess);
    const KeyLayout& key = schema.keys[0];
    RecordStore store(kLength);
    // Records that were there before the first check.
    for (uint32_t slot = 0; slot < 500; ++slot) {
      uint8_t record[kLength];
      RandomRecord(random, record);
      store.Append(slot, record);
    }
    UniqueCheck check(&key, &store);
    check.Build();
    Model model(key);
    for (uint32_t slot = 0; slot < store.size(); ++slot) {
      if (!IsNullKey(key, store.Record(slot))) model.Insert(store.Record(slot), slot);
    }
    for (int step = 0; step < 30000 && !::testing::Test::HasFailure(); ++step) {
      uint8_t record[kLength];
      RandomRecord(random, record);
      const uint32_t pick = random() % 10;
      if (pick < 5) {
        const uint32_t slot = store.size();
        store.Append(slot, record);
        if (!IsNullKey(key, record)) {
          check.Insert(slot);
          model.Insert(record, slot);
        }
      } else if (pick < 8) {
        // A changed key: out under the old value, in under the new.
        const uint32_t slot = random() % store.size();
        if (!IsNullKey(key, store.Record(slot))) {
          check.Erase(slot);
          model.Erase(store.Record(slot), slot);
        }
        store.Replace(slot, record);
        if (!IsNullKey(key, record)) {
          check.Insert(slot);
          model.Insert(record, slot);
        }
      } else {
        // Values that are held and values that may not be.
        ExpectAnswer(check, model, ValueOf(key, store.Record(random() % store.size())));
        ExpectAnswer(check, model, ValueOf(key, record));
      }
    }
    EXPECT_EQ(check.size(), model.size());
    for (uint32_t slot = 0; slot < store.size(); ++slot) ExpectAnswer(check, model, ValueOf(key, store.Record(slot)));
  }
}

// Every record's key differs here, so each insert grows the table only by
// the records it holds; what erases leave must not count.
TEST(UniqueCheckTest, ChangedKeysLeaveTheTableAsLargeAsItWas) {
  const Schema schema = FourByteKey();
  const KeyLayout& key = schema.keys[0];
  RecordStore store(8);
  UniqueCheck check(&key, &store);
  check.Build();
  uint32_t next = 0;
  auto numbered = [&](uint8_t* record) {
    StoreLongAt(record, next);
    ++next;
  };
  for (uint32_t slot = 0; slot < 5000; ++slot) {
    uint8_t record[8] = {};
    numbered(record);
    store.Append(slot, record);
    check.Insert(slot);
  }
  std::mt19937 random(7);
  auto change = [&] {
    const uint32_t slot = random() % store.size();
    uint8_t record[8] = {};
    numbered(record);
    check.Erase(slot);
    store.Replace(slot, record);
    check.Insert(slot);
  };
  // Rising values kept no table; the first erase builds it.
  EXPECT_TRUE(check.rising());
  change();
  ASSERT_FALSE(check.rising());
  const size_t capacity = check.capacity();
  for (int changes = 1; changes < 200000; ++changes) change();
  EXPECT_EQ(check.capacity(), capacity);
  EXPECT_EQ(check.size(), store.size());
  uint8_t value[4];
  for (uint32_t slot = 0; slot < store.size(); ++slot) {
    CopyKeyValue(key, store.Record(slot), value);
    uint32_t found = UINT32_MAX;
    ASSERT_TRUE(check.FindEqual(value, found));
    ASSERT_EQ(found, slot);
  }
  // Values erased long ago are gone.
  for (uint32_t old = 0; old < 5000; old += 97) {
    StoreWordAt(value, static_cast<uint16_t>(old));
    StoreWordAt(value + 2, 0);
    uint32_t found;
    bool stillThere = false;
    for (uint32_t slot = 0; slot < store.size(); ++slot)
      stillThere = stillThere || SameKey(key, store.Record(slot), value);
    EXPECT_EQ(check.FindEqual(value, found), stillThere) << old;
  }
  // The 200,000 values erased did not clog the presence filter: values
  // nobody ever held are still mostly turned away before the table.
  size_t passed = 0;
  constexpr uint32_t kNeverHeld = 4000;
  for (uint32_t number = next; number < next + kNeverHeld; ++number) {
    StoreLongAt(value, number);
    passed += check.PassesFilter(value);
  }
  EXPECT_LE(passed, kNeverHeld / 5);
}

// An entry waits a while before it goes into the table, unless the caller
// asked for its line ahead; either way a check must find its value from
// the moment it is taken in, and an erase of it while it waits must take
// it out.
TEST(UniqueCheckTest, AValueIsFoundFromTheMomentItIsTakenIn) {
  const Schema schema = FourByteKey();
  const KeyLayout& key = schema.keys[0];
  const auto valueOf = ScatteredValue;
  constexpr uint32_t kRecords = 3000;
  for (const bool askedAhead : {false, true}) {
    SCOPED_TRACE(askedAhead ? "lines asked for ahead" : "lines not asked for");
    RecordStore store(8);
    UniqueCheck check(&key, &store);
    check.Build();
    auto found = [&](uint32_t slot) {
      uint32_t holder = UINT32_MAX;
      return check.FindEqual(valueOf(slot).data(), holder) && holder == slot;
    };
    for (uint32_t slot = 0; slot < kRecords; ++slot) {
      uint8_t record[8] = {};
      std::vector<uint8_t> value = valueOf(slot);
      std::copy(value.begin(), value.end(), record);
      if (askedAhead) check.Prefetch(record);
      store.Append(slot, record);
      check.Insert(slot);
      ASSERT_TRUE(found(slot)) << slot;
      if (slot % 3 == 2) {
        check.Erase(slot);
        ASSERT_FALSE(found(slot)) << slot;
      }
      for (uint32_t back = 1; back <= 20 && back <= slot; ++back) {
        ASSERT_EQ(found(slot - back), (slot - back) % 3 != 2) << slot - back;
      }
      uint32_t holder;
      ASSERT_FALSE(check.FindEqual(valueOf(kRecords + slot).data(), holder));
    }
    EXPECT_FALSE(check.rising());
    EXPECT_EQ(check.size(), kRecords - kRecords / 3);
    for (uint32_t slot = 0; slot < kRecords; ++slot) ASSERT_EQ(found(slot), slot % 3 != 2) << slot;
  }
}

// A load of known length has its table made as large as it will need at
// once: told before the first record, or after some are in, the check
// takes the rest in without growing, ends no larger than a table that
// doubled its way there, and answers for every value throughout.
TEST(UniqueCheckTest, ATableToldHowManyAreComingGrowsToThemAtOnce) {
  const Schema schema = FourByteKey();
  const KeyLayout& key = schema.keys[0];
  const auto valueOf = ScatteredValue;
  constexpr uint32_t kRecords = 100000;
  auto fill = [&](RecordStore& store, UniqueCheck& check, uint32_t from, uint32_t to) {
    for (uint32_t slot = from; slot < to; ++slot) {
      uint8_t record[8] = {};
      std::vector<uint8_t> value = valueOf(slot);
      std::copy(value.begin(), value.end(), record);
      store.Append(slot, record);
      check.Insert(slot);
    }
  };
  RecordStore doubledStore(8);
  UniqueCheck doubled(&key, &doubledStore);
  doubled.Build();
  fill(doubledStore, doubled, 0, kRecords);

  for (const uint32_t toldAfter : {0u, 5000u}) {
    SCOPED_TRACE(toldAfter == 0 ? "told before the first record" : "told after 5,000 records");
    RecordStore store(8);
    UniqueCheck check(&key, &store);
    check.Build();
    fill(store, check, 0, toldAfter);
    check.ExpectMembers(kRecords);
    if (toldAfter > 0) {
      EXPECT_EQ(check.capacity(), doubled.capacity());
    }
    fill(store, check, toldAfter, toldAfter + 2);
    const size_t capacity = check.capacity();
    EXPECT_EQ(capacity, doubled.capacity());
    fill(store, check, toldAfter + 2, kRecords);
    EXPECT_EQ(check.capacity(), capacity);
    EXPECT_EQ(check.size(), kRecords);
    for (uint32_t slot = 0; slot < kRecords; ++slot) {
      uint32_t holder = UINT32_MAX;
      ASSERT_TRUE(check.FindEqual(valueOf(slot).data(), holder) && holder == slot) << slot;
    }
    uint32_t holder;
    EXPECT_FALSE(check.FindEqual(valueOf(kRecords).data(), holder));
  }
}

// Values that differ in one byte only, wherever it stands in a key of any
// length, must land apart: a hash that leaves a byte out heaps up the 255
// values that differ there in one probe run.
TEST(UniqueCheckTest, ValuesDifferingInAnyOneByteSpreadOverTheTable) {
  constexpr uint16_t kLongest = 24;
  for (uint16_t length = 1; length <= kLongest; ++length) {
    Schema schema;
    ASSERT_EQ(ParseCreationSpec(testing::Spec(kLongest, 512, 1, {{1, length, kKeyBinary, 0}}), schema), kSuccess);
    const KeyLayout& key = schema.keys[0];
    for (uint16_t place = 0; place < length; ++place) {
      SCOPED_TRACE(::testing::Message() << "length " << length << ", byte " << place);
      RecordStore store(kLongest);
      UniqueCheck check(&key, &store);
      check.Build();
      // Out of order, so that the values do not rise and the table holds them.
      for (int step = 0; step < 256; ++step) {
        const int byte = step * 167 % 256;
        std::vector<uint8_t> record(kLongest, 'x');
        record[place] = static_cast<uint8_t>(byte);
        if (byte == 'x' && place > 0) continue;
        const uint32_t slot = store.size();
        store.Append(slot, record.data());
        check.Insert(slot);
      }
      ASSERT_FALSE(check.rising());
      ASSERT_LE(check.LongestDisplacement(), 32u);
      for (uint32_t slot = 0; slot < store.size(); ++slot) {
        uint32_t found = UINT32_MAX;
        ASSERT_TRUE(check.FindEqual(ValueOf(key, store.Record(slot)).data(), found));
        ASSERT_EQ(found, slot);
      }
    }
  }
}

// A key of one or two bytes keeps a slot for each of its values, through
// inserts, erases and changed keys, and answers as the map does; the first
// value two records hold turns the table into the hash table, which goes on
// answering the same, for both holders.
TEST(UniqueCheckTest, AShortKeyKeepsASlotForEachValueUntilTwoRecordsShareOne) {
  for (uint16_t length : {uint16_t{1}, uint16_t{2}}) {
    SCOPED_TRACE(length);
    Schema schema;
    ASSERT_EQ(ParseCreationSpec(testing::Spec(8, 512, 1, {{3, length, kKeyBinary, 0}}), schema), kSuccess);
    const KeyLayout& key = schema.keys[0];
    const uint32_t values = 1u << (8 * length);
    auto record = [](uint32_t value) {
      std::vector<uint8_t> bytes(8, 'r');
      StoreWordAt(bytes.data() + 2, static_cast<uint16_t>(value));
      return bytes;
    };
    // Half of the values, out of order; every third record moved on to a
    // value of the other half, which nobody holds.
    std::vector<uint32_t> order(values);
    for (uint32_t v = 0; v < values; ++v) order[v] = v * 40503u % values;
    RecordStore store(8);
    UniqueCheck check(&key, &store);
    check.Build();
    Model model(key);
    uint32_t spare = values / 2;
    for (uint32_t step = 0; step < values / 2; ++step) {
      const std::vector<uint8_t> bytes = record(order[step]);
      const uint32_t slot = store.size();
      store.Append(slot, bytes.data());
      check.Insert(slot);
      model.Insert(bytes.data(), slot);
      if (step % 3 == 2) {
        const uint32_t moved = slot / 2;
        check.Erase(moved);
        model.Erase(store.Record(moved), moved);
        const std::vector<uint8_t> changed = record(order[spare++]);
        store.Replace(moved, changed.data());
        check.Insert(moved);
        model.Insert(changed.data(), moved);
      }
    }
    ASSERT_FALSE(check.rising());
    EXPECT_EQ(check.capacity(), values);
    EXPECT_EQ(check.size(), model.size());
    for (uint32_t v = 0; v < values; ++v) ExpectAnswer(check, model, ValueOf(key, record(v).data()));
    // A second holder of a value that is held.
    const std::vector<uint8_t> again = record(order[0]);
    const uint32_t slot = store.size();
    store.Append(slot, again.data());
    check.Insert(slot);
    model.Insert(again.data(), slot);
    EXPECT_NE(check.capacity(), values);
    EXPECT_EQ(check.size(), model.size());
    for (uint32_t v = 0; v < values; ++v) ExpectAnswer(check, model, ValueOf(key, record(v).data()));
  }
}

// Values that rise need no table until one does not: a repeat, a lower
// value, an erase. Every answer before and after must be the map's, and
// nulls never count.
TEST(UniqueCheckTest, RisingValuesAnswerAsAMapBeforeAndAfterTheFirstThatDoesNotRise) {
  Schema schema;
  ASSERT_EQ(ParseCreationSpec(testing::Spec(8, 512, 1, {{1, 4, kKeyBinary | kKeyNull, 0}}), schema), kSuccess);
  const KeyLayout& key = schema.keys[0];
  auto record = [](uint32_t number) {
    std::vector<uint8_t> bytes(8, 0);
    StoreLongAt(bytes.data(), number);
    return bytes;
  };
  enum Break { kRepeat, kLower, kErase };
  for (Break breaking : {kRepeat, kLower, kErase}) {
    SCOPED_TRACE(breaking);
    std::mt19937 random(21);
    RecordStore store(8);
    UniqueCheck check(&key, &store);
    check.Build();
    Model model(key);
    uint32_t number = 0;
    auto add = [&](uint32_t value) {
      const std::vector<uint8_t> bytes = record(value);
      const uint32_t slot = store.size();
      store.Append(slot, bytes.data());
      if (IsNullKey(key, bytes.data())) return;
      check.Insert(slot);
      model.Insert(bytes.data(), slot);
    };
    for (int step = 0; step < 3000; ++step) {
      number += 1 + random() % 3;
      add(step % 7 == 0 ? 0 : number);  // 0 is the null value
      // Only questions at or above the greatest leave the values rising.
      ExpectAnswer(check, model, ValueOf(key, record(number).data()));
      ExpectAnswer(check, model, ValueOf(key, record(number + 1).data()));
    }
    ASSERT_TRUE(check.rising());
    EXPECT_EQ(check.capacity(), 0u);
    EXPECT_EQ(check.size(), model.size());
    switch (breaking) {
      case kRepeat:
        add(number);
        break;
      case kLower:
        add(number / 3);
        break;
      case kErase: {
        const uint32_t slot = 5;  // not a null: 5 % 7 != 0
        check.Erase(slot);
        model.Erase(store.Record(slot), slot);
        break;
      }
    }
    EXPECT_FALSE(check.rising());
    EXPECT_EQ(check.size(), model.size());
    for (uint32_t value = 0; value <= number + 2; ++value)
      ExpectAnswer(check, model, ValueOf(key, record(value).data()));
    add(number + 5);
    ExpectAnswer(check, model, ValueOf(key, record(number + 5).data()));
    EXPECT_EQ(check.size(), model.size());
  }
}

}  // namespace
}  // namespace recordmanager
