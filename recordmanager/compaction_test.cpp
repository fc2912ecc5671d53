// Replaced record images are reclaimed: a file updated over and over stays
// near the size of its live records and keeps its physical order, and the
// rewrite that reclaims them never falls inside a request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "recordmanager/env.h"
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

// Counts what the log writes, with the log kept out of mappings so that
// every image goes through WriteAt; the shared slot's page maps as usual.
class WriteCountingEnv : public ForwardingEnv {
 public:
  WriteCountingEnv() : ForwardingEnv(testing::PosixEnv()) {}
  int MapShared(int fd, uint64_t offset, size_t length, uint8_t*& address) override {
    if (offset > 0) return ENODEV;
    return ForwardingEnv::MapShared(fd, offset, length, address);
  }
  int WriteAt(int fd, const uint8_t* data, size_t length, uint64_t offset) override {
    written += length;
    return ForwardingEnv::WriteAt(fd, data, length, offset);
  }
  int Rename(const std::string& from, const std::string& to) override {
    ++renames;
    return ForwardingEnv::Rename(from, to);
  }
  uint64_t written = 0;
  int renames = 0;
};

// A board program that keeps the file open and updates it for ever: no
// request rewrites the file, each Update writes its one image, and the
// Close of the file alone reclaims what they left.
TEST(CompactionTest, NoRequestRewritesTheFileAndTheCloseReclaims) {
  testing::TempDirectory directory;
  std::string path = directory / "BULLFWDS.BTR";
  ASSERT_EQ(CreateFile(path, ForwardSpec(), false), kSuccess);
  const size_t empty = testing::ReadBytes(path).size();
  const uint64_t inode = testing::InodeOf(path);
  WriteCountingEnv env;
  SetEnv(&env);
  std::unique_ptr<RecordFile> file, reader;
  ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
  ASSERT_EQ(OpenFile(path, kOpenReadOnly, reader), kSuccess);
  for (int name = 0; name < 10; ++name) ASSERT_EQ(file->Insert(Forward(name, 0)), kSuccess);
  uint64_t mostByOneUpdate = 0;
  for (int round = 1; round <= 2000; ++round) {
    for (int name = 0; name < 10; ++name) {
      Record key = Forward(name, 0);
      std::span<const uint8_t> found;
      ASSERT_EQ(file->GetEqual(0, std::span<const uint8_t>(key.data(), 6), found), kSuccess);
      const uint64_t before = env.written;
      ASSERT_EQ(file->Update(Forward(name, static_cast<uint8_t>(round))), kSuccess);
      mostByOneUpdate = std::max(mostByOneUpdate, env.written - before);
    }
  }
  EXPECT_EQ(mostByOneUpdate, ImageSize(19));
  EXPECT_EQ(env.renames, 0);
  EXPECT_EQ(testing::InodeOf(path), inode);
  // A reader beside it sees every record as last written.
  std::span<const uint8_t> record;
  int count = 0;
  for (Status s = reader->GetFirst(0, record); s == kSuccess; s = reader->GetNext(0, record)) {
    EXPECT_EQ(record[18], static_cast<uint8_t>(2000));
    ++count;
  }
  EXPECT_EQ(count, 10);
  ASSERT_EQ(reader->Close(), kSuccess);
  ASSERT_EQ(file->Insert(Forward(50, 1)), kSuccess);
  ASSERT_EQ(file->Close(), kSuccess);
  SetEnv(nullptr);
  EXPECT_NE(testing::InodeOf(path), inode);
  std::vector<Record> records = Physical(path);
  ASSERT_EQ(records.size(), 11u);
  EXPECT_EQ(records[0], Forward(0, static_cast<uint8_t>(2000)));
  EXPECT_EQ(records[10], Forward(50, 1));
  EXPECT_EQ(std::filesystem::file_size(path), empty + 11 * ImageSize(19));
}

}  // namespace
}  // namespace recordmanager
