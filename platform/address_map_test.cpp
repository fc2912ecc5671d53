#include "platform/address_map.h"

#include <gtest/gtest.h>

#include <array>

namespace platform {
namespace {

TEST(AddressMapTest, ResolvesInsideAMappedAreaOnlyAndBoundsTheSpan) {
  std::array<uint8_t, 128> block{};
  ScopedMapping mapping(block);
  ASSERT_TRUE(mapping.mapped());

  std::span<uint8_t> bytes;
  ASSERT_TRUE(ResolveArea(Advance(mapping.address(), 38), 255, bytes));
  EXPECT_EQ(bytes.data(), block.data() + 38);
  EXPECT_EQ(bytes.size(), 90u);  // never past the real end of the area

  ASSERT_TRUE(ResolveArea(mapping.address(), 10, bytes));
  EXPECT_EQ(bytes.size(), 10u);

  // One past the end is the empty tail; beyond it nothing resolves.
  ASSERT_TRUE(ResolveArea(Advance(mapping.address(), 128), 4, bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(ResolveArea(Advance(mapping.address(), 129), 4, bytes));
  EXPECT_FALSE(ResolveArea(FarAddress{0, 0}, 1, bytes));
  EXPECT_FALSE(ResolveArea(FarAddress{0xFFFF, 0xFFFF}, 1, bytes));
  // The same linear address written with another segment is the same byte.
  FarAddress other{static_cast<uint16_t>(mapping.address().offset + 0x10 + 38),
                   static_cast<uint16_t>(mapping.address().segment - 1)};
  ASSERT_TRUE(ResolveArea(other, 4, bytes));
  EXPECT_EQ(bytes.data(), block.data() + 38);
}

TEST(AddressMapTest, AreasGetDistinctAddressesAndUnmapEndsResolution) {
  std::array<uint8_t, 16> first{}, second{};
  FarAddress firstAddress, secondAddress;
  {
    ScopedMapping a(first), b(second);
    firstAddress = a.address();
    secondAddress = b.address();
    EXPECT_NE(firstAddress.segment, secondAddress.segment);
    std::span<uint8_t> bytes;
    ASSERT_TRUE(ResolveArea(secondAddress, 16, bytes));
    EXPECT_EQ(bytes.data(), second.data());
  }
  std::span<uint8_t> bytes;
  EXPECT_FALSE(ResolveArea(firstAddress, 1, bytes));
  EXPECT_FALSE(ResolveArea(secondAddress, 1, bytes));
}

TEST(AddressMapTest, RefusesWhenEverySlotIsTaken) {
  std::array<uint8_t, 4> area{};
  std::vector<FarAddress> taken;
  FarAddress address;
  while (MapArea(area, address)) taken.push_back(address);
  EXPECT_GE(taken.size(), 5u);  // a request maps five areas at once
  for (FarAddress a : taken) UnmapArea(a);
  EXPECT_TRUE(MapArea(area, address));
  UnmapArea(address);
}

// The free slots are kept as a set: a freed slot is the next one handed out,
// an address that is not a mapping's own frees nothing, and freeing twice
// does not let two areas share a slot.
TEST(AddressMapTest, HandsOutTheLowestFreeSlotAndFreesOnlyWhatWasMapped) {
  std::array<uint8_t, 8> first{}, second{}, third{};
  FarAddress a, b, c;
  ASSERT_TRUE(MapArea(first, a));
  ASSERT_TRUE(MapArea(second, b));
  ASSERT_TRUE(MapArea(third, c));
  EXPECT_LT(a.segment, b.segment);
  EXPECT_LT(b.segment, c.segment);

  // Inside the area, but not the address MapArea gave: nothing is unmapped.
  for (FarAddress notOwn : {Advance(b, 1), FarAddress{0x10, static_cast<uint16_t>(b.segment - 1)}}) {
    UnmapArea(notOwn);
    std::span<uint8_t> bytes;
    ASSERT_TRUE(ResolveArea(b, 8, bytes)) << notOwn.segment << ":" << notOwn.offset;
    EXPECT_EQ(bytes.data(), second.data());
  }

  UnmapArea(b);
  UnmapArea(b);
  FarAddress again, next;
  ASSERT_TRUE(MapArea(third, again));
  EXPECT_EQ(again.segment, b.segment);
  ASSERT_TRUE(MapArea(first, next));
  EXPECT_NE(next.segment, again.segment);
  EXPECT_NE(next.segment, a.segment);
  EXPECT_NE(next.segment, c.segment);
  std::span<uint8_t> bytes;
  ASSERT_TRUE(ResolveArea(again, 8, bytes));
  EXPECT_EQ(bytes.data(), third.data());
  ASSERT_TRUE(ResolveArea(a, 8, bytes));
  EXPECT_EQ(bytes.data(), first.data());
  for (FarAddress address : {a, again, c, next}) UnmapArea(address);
}

}  // namespace
}  // namespace platform
