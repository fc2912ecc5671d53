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

}  // namespace
}  // namespace platform
