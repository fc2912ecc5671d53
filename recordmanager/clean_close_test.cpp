// The mark a Close leaves: written only for a file that was written, after
// its records are on disk; it vouches for what lies before its sound end.
// A file only read is neither changed nor synced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordmanager/env.h"
#include "recordmanager/file_format.h"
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

// The mark vouches for the bytes before its sound end and needs no
// clearing: the first write after an open costs no write or sync of it,
// and a program killed after that write leaves a file not closed cleanly
// whose earlier records are vouched for still.
TEST_F(CleanCloseTest, TheFirstWriteCostsNothingAndLeavesTheFileNotClosedCleanly) {
  Fill(kOpenNormal, 0, 5);
  ASSERT_TRUE(ClosedCleanly(path));
  const size_t closedSize = testing::ReadBytes(path).size();
  CallLog log;
  SetEnv(&log);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
  ASSERT_EQ(file->Insert(Named(5)), kSuccess);
  SetEnv(nullptr);
  EXPECT_EQ(log.calls, std::vector<std::string>{"reserve"});
  // The program dies here: the file holds the old mark, then the new image.
  std::string written = testing::ReadBytes(path);
  std::string copy = directory / "KILLED.BTR";
  testing::WriteBytes(copy, written);
  EXPECT_FALSE(ClosedCleanly(copy));
  std::unique_ptr<RecordFile> reread;
  ASSERT_EQ(OpenFile(copy, kOpenReadOnly, reread), kSuccess);
  EXPECT_EQ(reread->Description().recordCount, 6u);
  EXPECT_EQ(reread->DamagedPlaces(), 0u);
  reread->Close();
  ASSERT_EQ(file->Close(), kSuccess);
  EXPECT_TRUE(ClosedCleanly(path));
  EXPECT_GT(testing::ReadBytes(path).size(), closedSize);
}

struct EndCase {
  const char* name;
  bool closedCleanly;  // else as a program killed before its Close leaves it
  size_t span;         // the last `span` bytes of the file are touched
  bool zeroed;         // else one byte in them is flipped
  bool reported;       // damage, not a torn end
  size_t lost;         // records a read-only open cannot read
};

// The end of a cleanly closed file is vouched for like the rest of it: a
// zeroed or damaged last sector or block is damage, reported and counted.
// Only in a file not closed cleanly may the end be torn, and quietly so.
TEST_F(CleanCloseTest, DamageAtTheEndIsDamageInAFileClosedCleanly) {
  constexpr size_t kImage = 16 + 12;
  const EndCase cases[] = {
      {"last sector zeroed", true, 512, true, true, (512 + kImage - 1) / kImage},
      {"last block zeroed", true, 4096, true, true, (4096 + kImage - 1) / kImage},
      {"last sector flipped", true, 512, false, true, 1},
      {"last block flipped", true, 4096, false, true, 1},
      {"torn last image", false, kImage / 2, true, false, 1},
      {"last image cut short", false, 0, true, false, 1},
  };
  Fill(kOpenNormal, 0, 400);
  const std::string whole = testing::ReadBytes(path);
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.closedCleanly ? whole : testing::AsIfNeverClosed(whole);
    if (c.span == 0) {
      bytes.resize(bytes.size() - kImage / 3);
    } else if (c.zeroed) {
      std::fill(bytes.end() - static_cast<ptrdiff_t>(c.span), bytes.end(), '\0');
    } else {
      bytes[bytes.size() - c.span + c.span / 3] ^= 0x20;
    }
    std::string damaged = directory / "ENDS.BTR";
    testing::WriteBytes(damaged, bytes);
    std::unique_ptr<RecordFile> file;
    EXPECT_EQ(OpenFile(damaged, kOpenNormal, file), c.reported ? kIoError : kSuccess);
    if (file) file->Close();
    ASSERT_EQ(OpenFile(damaged, kOpenReadOnly, file), kSuccess);
    EXPECT_EQ(file->Condition().damage.empty(), !c.reported);
    EXPECT_EQ(file->Condition().tornEndLength > 0, !c.reported);
    EXPECT_EQ(file->Description().recordCount, 400 - c.lost);
    // Its Close came; what damaged it since is told apart as damage.
    EXPECT_EQ(file->Description().closedCleanly, c.closedCleanly);
    file->Close();
  }
}

}  // namespace
}  // namespace recordmanager
