// Words and longs go low byte first, in place, touching nothing around them.
#include "recordmanager/little_endian.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(LittleEndianTest, LoadsTheLowByteFirst) {
  // The last four bytes have their high bits set, so a sign extended while the bytes are combined
  // would show in the results.
  const uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56, 0xFE, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(LoadWordAt(bytes), 0x1234);
  EXPECT_EQ(LoadWordAt(bytes + 4), 0xFFFE);
  EXPECT_EQ(LoadLongAt(bytes), 0x56781234u);
  EXPECT_EQ(LoadLongAt(bytes + 4), 0xFFFFFFFEu);
}

TEST(LittleEndianTest, StoresTheLowByteFirstAndNothingBeyond) {
  std::array<uint8_t, 8> bytes;
  // The filler differs from every byte stored, so a write outside the value's own bytes would
  // show. The odd offset also exercises an unaligned store.
  bytes.fill(0xAA);
  StoreWordAt(&bytes[1], 0xBEEF);
  EXPECT_EQ(bytes, (std::array<uint8_t, 8>{0xAA, 0xEF, 0xBE, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
  bytes.fill(0xAA);
  // The low half 0xE0F1 goes to offsets 2 and 3, the high half 0x80C0 to 4 and 5.
  StoreLongAt(&bytes[2], 0x80C0E0F1);
  EXPECT_EQ(bytes, (std::array<uint8_t, 8>{0xAA, 0xAA, 0xF1, 0xE0, 0xC0, 0x80, 0xAA, 0xAA}));
}

TEST(LittleEndianTest, FieldsOfAStructGoThroughTheSameCoding) {
#pragma pack(push, 1)
  struct Fields {
    uint8_t word[2];
    uint8_t longValue[4];
  } fields{};
#pragma pack(pop)
  StoreWord(fields.word, 0x0102);
  StoreLong(fields.longValue, 0x03040506);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&fields);
  EXPECT_EQ(raw[0], 0x02);
  // The long follows the word without padding, so its lowest byte is raw[2] and its highest
  // raw[5].
  EXPECT_EQ(raw[1], 0x01);
  EXPECT_EQ(raw[2], 0x06);
  EXPECT_EQ(raw[5], 0x03);
  EXPECT_EQ(LoadWord(fields.word), 0x0102);
  EXPECT_EQ(LoadLong(fields.longValue), 0x03040506u);
}

}  // namespace
