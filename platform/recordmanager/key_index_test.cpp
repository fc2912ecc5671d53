// The key order built in one go at first use must be the order that
// inserting the records one by one gives, for every kind of key.
#include "platform/recordmanager/key_index.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/recordmanager/test_support.h"

namespace recordmanager {
namespace {

std::vector<uint32_t> Walk(const KeyIndex& index) {
  std::vector<uint32_t> slots;
  uint32_t slot;
  for (bool more = index.First(slot); more; more = index.Next(slot, slot)) slots.push_back(slot);
  return slots;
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

}  // namespace
}  // namespace recordmanager
