// Replaced record images are reclaimed: a file updated over and over stays
// near the size of its live records and keeps its physical order.
#include <gtest/gtest.h>

#include <filesystem>

#include "recordmanager/file_format.h"
#include "recordmanager/record_manager.h"
#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

using Record = std::vector<uint8_t>;

// The forwarding file: 19-byte records keyed by a 6-byte name.
std::vector<uint8_t> ForwardSpec() { return testing::Spec(19, 1024, 1, {{1, 6, 0x0002, 0}}); }

Record Forward(int name, uint8_t set) {
  Record record(19, set);
  std::string text = "FWD" + std::to_string(100 + name);
  std::copy(text.begin(), text.end(), record.begin());
  return record;
}

std::vector<Record> Physical(const std::string& path) {
  std::unique_ptr<RecordFile> file;
  EXPECT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
  std::vector<Record> records;
  std::span<const uint8_t> record;
  while (file && file->StepNext(record) == kSuccess) records.emplace_back(record.begin(), record.end());
  return records;
}

TEST(CompactionTest, RunsOfUpdatesDoNotGrowTheFile) {
  testing::TempDirectory directory;
  std::string path = directory / "BULLFWDS.BTR";
  ASSERT_EQ(CreateFile(path, ForwardSpec(), false), kSuccess);
  const size_t empty = testing::ReadBytes(path).size();
  constexpr int kNames = 30;
  // Inserted in an order that differs from key order, to see physical order kept.
  std::vector<Record> expected;
  for (int run = 0; run < 1000; ++run) {
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
    for (int i = 0; i < kNames; ++i) {
      int name = (i * 7) % kNames;
      Record key = Forward(name, 0);
      std::span<const uint8_t> found;
      if (file->GetEqual(0, std::span<const uint8_t>(key.data(), 6), found) == kSuccess) {
        ASSERT_EQ(file->Update(Forward(name, static_cast<uint8_t>(run))), kSuccess);
      } else {
        ASSERT_EQ(file->Insert(Forward(name, static_cast<uint8_t>(run))), kSuccess);
      }
    }
    ASSERT_EQ(file->Close(), kSuccess);
  }
  for (int i = 0; i < kNames; ++i) expected.push_back(Forward((i * 7) % kNames, static_cast<uint8_t>(999)));
  EXPECT_EQ(Physical(path), expected);
  size_t live = testing::ReadBytes(path).size();
  EXPECT_LE(live, empty + 2 * kNames * ImageSize(19));
}

TEST(CompactionTest, OneLongRunStaysBoundedAndReadersSeeEveryRecord) {
  testing::TempDirectory directory;
  std::string path = directory / "BULLFWDS.BTR";
  ASSERT_EQ(CreateFile(path, ForwardSpec(), false), kSuccess);
  const size_t empty = testing::ReadBytes(path).size();
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
  for (int name = 0; name < 10; ++name) ASSERT_EQ(file->Insert(Forward(name, 0)), kSuccess);
  size_t largest = 0;
  for (int round = 1; round <= 2000; ++round) {
    for (int name = 0; name < 10; ++name) {
      Record key = Forward(name, 0);
      std::span<const uint8_t> found;
      ASSERT_EQ(file->GetEqual(0, std::span<const uint8_t>(key.data(), 6), found), kSuccess);
      ASSERT_EQ(file->Update(Forward(name, static_cast<uint8_t>(round))), kSuccess);
    }
    if (round % 100 == 0) largest = std::max<size_t>(largest, std::filesystem::file_size(path));
  }
  // 20,000 updates of 10 records: far less than 20,000 images ever on disk.
  EXPECT_LT(largest, empty + 6000 * ImageSize(19));
  // Walks keep working on the rewritten file within the same open.
  std::span<const uint8_t> record;
  int count = 0;
  for (Status s = file->GetFirst(0, record); s == kSuccess; s = file->GetNext(0, record)) ++count;
  EXPECT_EQ(count, 10);
  ASSERT_EQ(file->Insert(Forward(50, 1)), kSuccess);
  ASSERT_EQ(file->Close(), kSuccess);
  std::vector<Record> records = Physical(path);
  ASSERT_EQ(records.size(), 11u);
  EXPECT_EQ(records[0], Forward(0, static_cast<uint8_t>(2000)));
  EXPECT_EQ(records[10], Forward(50, 1));
  // The eleven records and the closing image.
  EXPECT_LE(std::filesystem::file_size(path), empty + 12 * ImageSize(19));
}

}  // namespace
}  // namespace recordmanager
