// What the log reader makes of what follows the last image: zeros (space
// a killed writer had reserved), a torn image, or damage with intact
// images after it.
#include "platform/recordmanager/log_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/recordmanager/file_format.h"

namespace recordmanager {
namespace {

constexpr uint16_t kRecordLength = 20;

struct Seen : LogVisitor {
  void OnImage(const Image& image, size_t offset) override {
    ids.push_back(image.recordId);
    offsets.push_back(offset);
  }
  void OnDamage(size_t offset) override { damage.push_back(offset); }
  std::vector<uint32_t> ids;
  std::vector<size_t> offsets;
  std::vector<size_t> damage;
};

void AppendImage(std::vector<uint8_t>& log, uint32_t id) {
  std::vector<uint8_t> record(kRecordLength, static_cast<uint8_t>(0x1A));  // the marker's first byte
  size_t at = log.size();
  log.resize(at + ImageSize(kRecordLength));
  EncodeImage(ImageKind::kInsert, id, record, &log[at]);
}

TEST(LogReaderTest, WhatFollowsTheLastImage) {
  const size_t imageSize = ImageSize(kRecordLength);
  struct Case {
    const char* name;
    size_t zeros;       // appended after the images
    bool tearLast;      // the last image loses its final byte before the zeros
    bool damageSecond;  // a byte of the second image is flipped
    std::vector<uint32_t> ids;
    size_t damaged;
  };
  const Case cases[] = {
      {"nothing", 0, false, false, {0, 1, 2, 3}, 0},
      {"a few zeros", 7, false, false, {0, 1, 2, 3}, 0},
      {"a reserved chunk of zeros", 8 << 20, false, false, {0, 1, 2, 3}, 0},
      {"a torn image and zeros", 64 << 10, true, false, {0, 1, 2}, 0},
      {"damage, then intact images and zeros", 64 << 10, false, true, {0, 2, 3}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> log;
    for (uint32_t id = 0; id < 4; ++id) AppendImage(log, id);
    if (c.tearLast) log.pop_back();
    if (c.damageSecond) log[imageSize + 13] ^= 0x40;
    size_t intactEnd = c.tearLast ? 3 * imageSize : log.size();
    log.resize(log.size() + c.zeros, 0);

    Seen seen;
    LogSummary summary = ReadLog(log, kRecordLength, seen);
    EXPECT_EQ(seen.ids, c.ids);
    EXPECT_EQ(seen.damage.size(), c.damaged);
    EXPECT_EQ(summary.damaged, c.damaged > 0);
    EXPECT_EQ(summary.intactEnd, intactEnd);
    EXPECT_EQ(summary.tornEnd, intactEnd < log.size());
  }
}

// Resynchronising after damage tries every place that starts like a
// marker; an image found must be found at its own offset.
TEST(LogReaderTest, DamageIsPassedToTheNextIntactImageWhereverItStarts) {
  const size_t imageSize = ImageSize(kRecordLength);
  for (size_t garbage = 1; garbage < 2 * imageSize; ++garbage) {
    SCOPED_TRACE("garbage " + std::to_string(garbage));
    std::vector<uint8_t> log;
    AppendImage(log, 0);
    // Garbage that starts like a marker at every byte.
    log.resize(log.size() + garbage, static_cast<uint8_t>(0x1A));
    size_t next = log.size();
    AppendImage(log, 1);
    log.resize(log.size() + 100, 0);

    Seen seen;
    LogSummary summary = ReadLog(log, kRecordLength, seen);
    ASSERT_EQ(seen.ids, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(seen.offsets[1], next);
    EXPECT_EQ(seen.damage, std::vector<size_t>{imageSize});
    EXPECT_EQ(summary.intactEnd, next + imageSize);
    EXPECT_TRUE(summary.tornEnd);
  }
}

}  // namespace
}  // namespace recordmanager
