// CRC-32C against the iSCSI known answers (RFC 3720, appendix B.4), on both
// the table-driven path and the processor's instruction, and the two paths
// against each other on every length and alignment a record image can take.
#include "platform/recordmanager/crc32c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace recordmanager {
namespace {

struct KnownAnswer {
  std::string name;
  std::vector<uint8_t> bytes;
  uint32_t crc;
};

// The step may be negative: from 0x1F by -1 the 32 bytes run down to 0x00.
std::vector<uint8_t> Counting(int first, int step) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 32; ++i) bytes.push_back(static_cast<uint8_t>(first + step * i));
  return bytes;
}

std::vector<KnownAnswer> KnownAnswers() {
  // The last answer is 0 because the inversions on entry and return cancel out when no byte comes
  // between them.
  return {
      {"32 zero bytes", std::vector<uint8_t>(32, 0x00), 0x8A9136AA},
      {"32 bytes of ones", std::vector<uint8_t>(32, 0xFF), 0x62A8AB43},
      {"bytes 0x00 up to 0x1F", Counting(0x00, 1), 0x46DD794E},
      {"bytes 0x1F down to 0x00", Counting(0x1F, -1), 0x113FDB5C},
      {"a SCSI Read (10) command PDU",
       {0x01, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x18,
        0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
       0xD9963A56},
      {"the digits 1 to 9", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xE3069283},
      {"nothing", {}, 0x00000000},
  };
}

TEST(Crc32cTest, GivesTheKnownAnswers) {
  for (const KnownAnswer& answer : KnownAnswers()) {
    EXPECT_EQ(Crc32c(0, answer.bytes.data(), answer.bytes.size()), answer.crc) << answer.name;
    EXPECT_EQ(Crc32cPortable(0, answer.bytes.data(), answer.bytes.size()), answer.crc) << answer.name;
  }
}

TEST(Crc32cTest, ExtendsOverPiecesAsOverTheWhole) {
  for (const KnownAnswer& answer : KnownAnswers()) {
    // The cuts at both ends leave one piece empty. Others move bytes between the eight-byte loop
    // and the tail: the nine digits take one step of eight and one single byte as a whole, but cut
    // at 4 they go entirely byte by byte.
    for (size_t cut = 0; cut <= answer.bytes.size(); ++cut) {
      const uint8_t* bytes = answer.bytes.data();
      size_t rest = answer.bytes.size() - cut;
      EXPECT_EQ(Crc32c(Crc32c(0, bytes, cut), bytes + cut, rest), answer.crc) << answer.name << " cut " << cut;
      EXPECT_EQ(Crc32cPortable(Crc32cPortable(0, bytes, cut), bytes + cut, rest), answer.crc)
          << answer.name << " cut " << cut;
    }
  }
}

TEST(Crc32cTest, BothPathsAgreeOnEveryLengthAndAlignment) {
  // Without the instruction Crc32c calls the portable function itself, so the comparison below
  // proves nothing, and the output says so.
  if (!Crc32cUsesHardware()) std::cout << "no CRC-32C instruction here: both paths are the table\n";
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(3720);
  std::vector<uint8_t> bytes(4096 + 16);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  for (size_t start = 0; start < 8; ++start) {
    // 300 is 37 steps of eight and a tail of 4, so every tail from 0 to 7 is met after many
    // different numbers of steps.
    for (size_t length = 0; length <= 300; ++length) {
      // A random starting value stands for a CRC carried over from earlier bytes, which a start at
      // 0 would not exercise.
      uint32_t seed = random();
      ASSERT_EQ(Crc32c(seed, &bytes[start], length), Crc32cPortable(seed, &bytes[start], length))
          << "start " << start << " length " << length;
    }
  }
  EXPECT_EQ(Crc32c(0, bytes.data(), bytes.size()), Crc32cPortable(0, bytes.data(), bytes.size()));
}

TEST(Crc32cTest, SeesEverySingleBitFlip) {
  std::vector<uint8_t> bytes = Counting(0x40, 3);
  uint32_t intact = Crc32c(0, bytes.data(), bytes.size());
  // Goes through all 256 bits of the 32 bytes. A CRC detects any single flipped bit, so an equal
  // value would mean that a byte was skipped or a table entry is wrong.
  for (size_t bit = 0; bit < bytes.size() * 8; ++bit) {
    bytes[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    EXPECT_NE(Crc32c(0, bytes.data(), bytes.size()), intact) << "bit " << bit;
    EXPECT_NE(Crc32cPortable(0, bytes.data(), bytes.size()), intact) << "bit " << bit;
    // The same XOR again restores the byte, so each round differs from the intact bytes in one bit
    // only.
    bytes[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
  }
}

}  // namespace
}  // namespace recordmanager
