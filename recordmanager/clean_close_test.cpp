// The mark a Close leaves: written only for a file that was written, after
// its records are on disk, and made stale by the first write after an
// open. A file only read is neither changed nor synced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordmanager/env.h"
#include "recordmanager/file_format.h"
#include "recordmanager/log_reader.h"
#include "recordmanager/record_manager.h"
#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

using Record = std::vector<uint8_t>;

Record Named(int n) {
  Record record(12, static_cast<uint8_t>('a' + n % 26));
  std::string name = std::to_string(1000 + n);
  std::copy(name.begin(), name.end(), record.begin());
  return record;
}

using testing::PosixEnv;

// Tells, in order, which calls that change or sync a file were made.
class CallLog : public ForwardingEnv {
 public:
  CallLog() : ForwardingEnv(PosixEnv()) {}
  int WriteAt(int fd, const uint8_t* data, size_t length, uint64_t offset) override {
    calls.push_back("write");
    return ForwardingEnv::WriteAt(fd, data, length, offset);
  }
  int Sync(int fd) override {
    calls.push_back("sync");
    return ForwardingEnv::Sync(fd);
  }
  int Truncate(int fd, uint64_t length) override {
    calls.push_back("truncate");
    return ForwardingEnv::Truncate(fd, length);
  }
  int Reserve(int fd, uint64_t offset, uint64_t length) override {
    calls.push_back("reserve");
    return ForwardingEnv::Reserve(fd, offset, length);
  }
  int Rename(const std::string& from, const std::string& to) override {
    calls.push_back("rename");
    return ForwardingEnv::Rename(from, to);
  }
  std::vector<std::string> calls;
};

// What a reader finds in `bytes`, without opening the file.
bool LogClosedCleanly(const std::string& bytes) {
  std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  FileHeader header;
  if (!DecodeFileHeader(file, header)) return false;
  struct : LogVisitor {
    void OnImage(const Image&, size_t) override {}
    void OnDamage(size_t, size_t) override {}
  } ignore;
  return ReadLog(file.subspan(header.logStart), 12, header.imageSeed, ignore).closedCleanly;
}

bool ClosedCleanly(const std::string& path) {
  std::unique_ptr<RecordFile> file;
  EXPECT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
  return file && file->Description().closedCleanly;
}

class CleanCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateFile(path, testing::Spec(12, 512, 1, {{1, 4, kKeyModifiable, 0}}), false), kSuccess);
  }
  void TearDown() override { SetEnv(nullptr); }

  void Fill(int mode, int from, int to) {
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, mode, file), kSuccess);
    for (int n = from; n < to; ++n) ASSERT_EQ(file->Insert(Named(n)), kSuccess);
    ASSERT_EQ(file->Close(), kSuccess);
  }

  testing::TempDirectory directory;
  std::string path = directory / "CLEAN.BTR";
};

TEST_F(CleanCloseTest, AFileOnlyReadIsNeitherChangedNorSynced) {
  Fill(kOpenNormal, 0, 30);
  std::string before = testing::ReadBytes(path);
  for (int mode : {kOpenNormal, kOpenAccelerated, kOpenReadOnly}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    CallLog log;
    SetEnv(&log);
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, mode, file), kSuccess);
    std::span<const uint8_t> record;
    while (file->StepNext(record) == kSuccess) {
    }
    ASSERT_EQ(file->GetFirst(0, record), kSuccess);
    // Refused writes are no writes either.
    EXPECT_NE(file->Insert(Record(record.begin(), record.end())), kSuccess);
    EXPECT_NE(file->Update(Record(3, 0)), kSuccess);
    ASSERT_EQ(file->Close(), kSuccess);
    SetEnv(nullptr);
    EXPECT_EQ(log.calls, std::vector<std::string>{});
    EXPECT_EQ(testing::ReadBytes(path), before);
  }
}

TEST_F(CleanCloseTest, CloseMarksAWrittenFileAfterItsRecordsAreSynced) {
  EXPECT_TRUE(ClosedCleanly(path));  // as Create made it
  for (int mode : {kOpenNormal, kOpenAccelerated}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    CallLog log;
    SetEnv(&log);
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, mode, file), kSuccess);
    ASSERT_EQ(file->Insert(Named(mode == kOpenNormal ? 1 : 2)), kSuccess);
    log.calls.clear();
    ASSERT_EQ(file->Close(), kSuccess);
    SetEnv(nullptr);
    // The reserve goes, the records are synced, then the mark is written and synced.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"truncate", "sync", "write", "sync"}));
    EXPECT_TRUE(ClosedCleanly(path));
  }
}

TEST_F(CleanCloseTest, TheFirstWriteAfterAnOpenLeavesTheMarkBehind) {
  Fill(kOpenNormal, 0, 5);
  ASSERT_TRUE(ClosedCleanly(path));
  std::string closed = testing::ReadBytes(path);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
  ASSERT_EQ(file->Insert(Named(5)), kSuccess);
  // The program dies here: the file holds the mark, then the new image.
  std::string written = testing::ReadBytes(path);
  EXPECT_EQ(written.substr(0, closed.size()), closed);
  EXPECT_TRUE(LogClosedCleanly(closed));
  EXPECT_FALSE(LogClosedCleanly(written));
  ASSERT_EQ(file->Close(), kSuccess);
  EXPECT_TRUE(ClosedCleanly(path));
  std::unique_ptr<RecordFile> reread;
  ASSERT_EQ(OpenFile(path, kOpenReadOnly, reread), kSuccess);
  EXPECT_EQ(reread->Description().recordCount, 6u);
}

}  // namespace
}  // namespace recordmanager
