/*
 * Checks the station set's bit layout, that adding leaves other bits alone, and that numbers from
 * 104 up are ignored.
 */
#include "bulletins/station_set.h"

#include <gtest/gtest.h>

#include <vector>

namespace bulletins {

namespace {

struct SetCase {
  uint16_t number;
  size_t byte;
  uint8_t bit;
};

TEST(StationSetTest, NumberNIsBitNMod8OfByteNDiv8) {
  // 42 is 5 * 8 + 2, hence byte 5 and bit 2, 0x04.
  const SetCase cases[] = {{0, 0, 0x01},  {1, 0, 0x02},   {7, 0, 0x80},   {8, 1, 0x01},
                           {42, 5, 0x04}, {99, 12, 0x08}, {103, 12, 0x80}};
  for (const SetCase& c : cases) {
    StationSetBytes set = {};
    AddToStationSet(set, c.number);
    // Every byte is compared, so a stray bit elsewhere fails too.
    for (size_t i = 0; i < kStationSetSize; ++i) {
      EXPECT_EQ(set[i], i == c.byte ? c.bit : 0) << "number " << c.number << " byte " << i;
    }
    EXPECT_TRUE(StationSetHolds(set, c.number));
  }
}

TEST(StationSetTest, AddingKeepsEveryOtherBitAndIsIdempotent) {
  StationSetBytes set = {};
  set[3] = 0xA5;
  // 25 is bit 1 of byte 3: 0xA5 with 0x02 added is 0xA7.
  AddToStationSet(set, 25);
  AddToStationSet(set, 25);
  EXPECT_EQ(set[3], 0xA7);
  EXPECT_TRUE(StationSetHolds(set, 24));
  EXPECT_FALSE(StationSetHolds(set, 27));
}

TEST(StationSetTest, NumbersBeyondTheSetAreLeftOut) {
  StationSetBytes set = {};
  AddToStationSet(set, 104);
  AddToStationSet(set, 65535);
  for (uint8_t byte : set) EXPECT_EQ(byte, 0);
  EXPECT_FALSE(StationSetHolds(set, 104));
}

}  // namespace

}  // namespace bulletins
