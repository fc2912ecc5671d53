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
}

// A check must find a value from the moment it is taken in, and not once
// it is erased, whatever the table's growth did in between.
TEST(UniqueCheckTest, AValueIsFoundFromTheMomentItIsTakenIn) {
  const Schema schema = FourByteKey();
  const KeyLayout& key = schema.keys[0];
  const auto valueOf = ScatteredValue;
  constexpr uint32_t kRecords = 3000;
  {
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
    EXPECT_EQ(check.size(), kRecords - kRecords / 3);
    for (uint32_t slot = 0; slot < kRecords; ++slot) ASSERT_EQ(found(slot), slot % 3 != 2) << slot;
  }
}

// Values that differ in one byte only, wherever it stands in a key of any
// length, are told apart.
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
      for (int step = 0; step < 256; ++step) {
        const int byte = step * 167 % 256;
        std::vector<uint8_t> record(kLongest, 'x');
        record[place] = static_cast<uint8_t>(byte);
        if (byte == 'x' && place > 0) continue;
        const uint32_t slot = store.size();
        store.Append(slot, record.data());
        check.Insert(slot);
      }
      for (uint32_t slot = 0; slot < store.size(); ++slot) {
        uint32_t found = UINT32_MAX;
        ASSERT_TRUE(check.FindEqual(ValueOf(key, store.Record(slot)).data(), found));
        ASSERT_EQ(found, slot);
      }
    }
  }
}

}  // namespace
}  // namespace recordmanager
