// CRC-32C against the iSCSI known answers (RFC 3720, appendix B.4), on every
// path this machine has (the table, the processor's instruction, carry-less
// folding and three streams), and each path against a bit-at-a-time model on every length and
// alignment a record image can take.
#include "recordmanager/crc32c.h"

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

std::vector<uint8_t> Counting(int first, int step) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 32; ++i) bytes.push_back(static_cast<uint8_t>(first + step * i));
  return bytes;
}

std::vector<KnownAnswer> KnownAnswers() {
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

// One bit at a time, straight from the polynomial: the model every faster
// path is held against.
uint32_t Crc32cBitwise(uint32_t crc, const uint8_t* data, size_t length) {
  uint32_t value = ~crc;
  for (size_t i = 0; i < length; ++i) {
    value ^= data[i];
    for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ ((value & 1) ? 0x82F63B78 : 0);
  }
  return ~value;
}

// Long enough for the folding path, whose pieces the short answers never reach.
std::vector<uint8_t> LongCounting() {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 4096 + 11; ++i) bytes.push_back(static_cast<uint8_t>(i * 7 + 3));
  return bytes;
}

TEST(Crc32cTest, GivesTheKnownAnswers) {
  std::vector<KnownAnswer> answers = KnownAnswers();
  std::vector<uint8_t> longer = LongCounting();
  answers.push_back({"4107 counted bytes", longer, Crc32cBitwise(0, longer.data(), longer.size())});
  for (const KnownAnswer& answer : answers) {
    EXPECT_EQ(Crc32c(0, answer.bytes.data(), answer.bytes.size()), answer.crc) << answer.name;
    for (const Crc32cPath& path : Crc32cPaths()) {
      EXPECT_EQ(path.compute(0, answer.bytes.data(), answer.bytes.size()), answer.crc)
          << answer.name << " by " << path.name;
    }
  }
}

TEST(Crc32cTest, ExtendsOverPiecesAsOverTheWhole) {
  std::vector<KnownAnswer> answers = KnownAnswers();
  std::vector<uint8_t> longer = LongCounting();
  longer.resize(300);
  answers.push_back({"300 counted bytes", longer, Crc32cBitwise(0, longer.data(), longer.size())});
  for (const KnownAnswer& answer : answers) {
    for (size_t cut = 0; cut <= answer.bytes.size(); ++cut) {
      const uint8_t* bytes = answer.bytes.data();
      size_t rest = answer.bytes.size() - cut;
      EXPECT_EQ(Crc32c(Crc32c(0, bytes, cut), bytes + cut, rest), answer.crc) << answer.name << " cut " << cut;
      for (const Crc32cPath& path : Crc32cPaths()) {
        EXPECT_EQ(path.compute(path.compute(0, bytes, cut), bytes + cut, rest), answer.crc)
            << answer.name << " cut " << cut << " by " << path.name;
      }
    }
  }
}

// Every length up to 1100 from every start within 16 bytes: each remainder
// the three streams, the folding and the 8-byte steps can leave, at every
// alignment, and the lengths where the three streams give way to folding.
TEST(Crc32cTest, EveryPathAgreesWithTheBitwiseModelOnEveryLengthAndAlignment) {
  if (!Crc32cUsesHardware()) std::cout << "no CRC-32C instruction here: only the table is tested\n";
  std::vector<Crc32cPath> paths = Crc32cPaths();
  std::mt19937 random(3720);
  std::vector<uint8_t> bytes(4096 + 16);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  for (size_t start = 0; start < 16; ++start) {
    for (size_t length = 0; length <= 1100; ++length) {
      uint32_t seed = random();
      const uint32_t expected = Crc32cBitwise(seed, &bytes[start], length);
      ASSERT_EQ(Crc32c(seed, &bytes[start], length), expected) << "start " << start << " length " << length;
      for (const Crc32cPath& path : paths) {
        ASSERT_EQ(path.compute(seed, &bytes[start], length), expected)
            << path.name << " start " << start << " length " << length;
      }
    }
  }
  for (const Crc32cPath& path : paths) {
    EXPECT_EQ(path.compute(0, bytes.data(), bytes.size()), Crc32cBitwise(0, bytes.data(), bytes.size())) << path.name;
  }
}

// 160 bytes: through the folding, then the 8-byte steps, on paths that have them.
TEST(Crc32cTest, SeesEverySingleBitFlip) {
  std::vector<uint8_t> bytes = LongCounting();
  bytes.resize(160);
  for (const Crc32cPath& path : Crc32cPaths()) {
    const uint32_t intact = path.compute(0, bytes.data(), bytes.size());
    for (size_t bit = 0; bit < bytes.size() * 8; ++bit) {
      bytes[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
      EXPECT_NE(path.compute(0, bytes.data(), bytes.size()), intact) << path.name << " bit " << bit;
      bytes[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    }
  }
}

}  // namespace
}  // namespace recordmanager
