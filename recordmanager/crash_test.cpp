// What a crash leaves behind: a file cut anywhere in its last record image,
// or a writer killed at a random moment. Either way the file opens for
// writing with every record whose request had returned.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "recordmanager/file_format.h"
#include "recordmanager/process_services.h"
#include "recordmanager/record_manager.h"
#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

using Record = std::vector<uint8_t>;

constexpr uint16_t kRecordLength = 32;

std::vector<uint8_t> NumberSpec() {
  return testing::Spec(kRecordLength, 512, 1, {{1, 4, kKeyBinary | kKeyModifiable, 0}});
}

Record Numbered(uint32_t n, uint8_t fill = 0x11) {
  Record record(kRecordLength, fill);
  StoreLongAt(record.data(), n);
  return record;
}

std::vector<Record> Physical(const std::string& path, int mode) {
  std::unique_ptr<RecordFile> file;
  EXPECT_EQ(OpenFile(path, mode, file), kSuccess);
  std::vector<Record> records;
  std::span<const uint8_t> record;
  while (file && file->StepNext(record) == kSuccess) records.emplace_back(record.begin(), record.end());
  return records;
}

TEST(CrashTest, AFileCutInsideItsLastImageOpensWithTheRecordsBeforeIt) {
  testing::TempDirectory directory;
  std::string whole = directory / "WHOLE.BTR";
  ASSERT_EQ(CreateFile(whole, NumberSpec(), false), kSuccess);
  std::vector<Record> before;
  {
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(whole, kOpenNormal, file), kSuccess);
    for (uint32_t n = 0; n < 10; ++n) {
      ASSERT_EQ(file->Insert(Numbered(n)), kSuccess);
      before.push_back(Numbered(n));
    }
  }
  const size_t imageSize = ImageSize(kRecordLength);
  // Last image an insert, then last image an update of record 3.
  for (bool lastIsUpdate : {false, true}) {
    std::vector<Record> expected = before;
    std::vector<Record> after = before;
    if (lastIsUpdate) {
      after[3] = Numbered(3, 0x77);
    } else {
      after.push_back(Numbered(99));
    }
    {
      std::unique_ptr<RecordFile> file;
      ASSERT_EQ(OpenFile(whole, kOpenNormal, file), kSuccess);
      std::span<const uint8_t> found;
      if (lastIsUpdate) {
        Record key = Numbered(3);
        ASSERT_EQ(file->GetEqual(0, std::span<const uint8_t>(key.data(), 4), found), kSuccess);
        ASSERT_EQ(file->Update(Numbered(3, 0x77)), kSuccess);
      } else {
        ASSERT_EQ(file->Insert(Numbered(99)), kSuccess);
      }
    }
    // As a writer killed while storing its last image leaves the file: its
    // Close never came, so the mark vouches for nothing written since.
    std::string bytes = testing::AsIfNeverClosed(testing::ReadBytes(whole));
    for (size_t cut = bytes.size() - imageSize; cut <= bytes.size(); ++cut) {
      bool lastRecordWhole = cut == bytes.size();
      SCOPED_TRACE("cut at " + std::to_string(cut) + (lastIsUpdate ? " of an update" : " of an insert"));
      std::vector<Record> kept = lastRecordWhole ? after : expected;
      std::string torn = directory / "TORN.BTR";
      testing::WriteBytes(torn, bytes.substr(0, cut));
      EXPECT_EQ(Physical(torn, kOpenReadOnly), kept);
      EXPECT_EQ(std::filesystem::file_size(torn), cut);  // a reader changes nothing
      {
        std::unique_ptr<RecordFile> file;
        ASSERT_EQ(OpenFile(torn, kOpenNormal, file), kSuccess);
        EXPECT_FALSE(file->Description().closedCleanly);
        EXPECT_EQ(file->DamagedPlaces(), 0u);
        ASSERT_EQ(file->Close(), kSuccess);
        EXPECT_EQ(std::filesystem::file_size(torn), cut);  // nor does an open that writes nothing
        ASSERT_EQ(OpenFile(torn, kOpenNormal, file), kSuccess);
        ASSERT_EQ(file->Insert(Numbered(500)), kSuccess);
      }
      std::vector<Record> extended = kept;
      extended.push_back(Numbered(500));
      EXPECT_EQ(Physical(torn, kOpenNormal), extended);
      if (HasFailure()) return;
    }
    // The update round starts from the file the insert round left.
    before.push_back(Numbered(99));
  }
}

// Runs in the child: inserts records one by one and reports each Insert
// that returned through the pipe, until killed.
[[noreturn]] void InsertUntilKilled(const std::string& path, int mode, int reportFd) {
  std::unique_ptr<RecordFile> file;
  if (OpenFile(path, mode, file) != kSuccess) _exit(3);
  for (uint32_t n = 0;; ++n) {
    if (file->Insert(Numbered(n)) != kSuccess) _exit(4);
    if (write(reportFd, &n, sizeof n) != sizeof n) _exit(5);
  }
}

TEST(CrashTest, AWriterKilledAtAnyMomentLosesNothingThatWasReported) {
  std::mt19937 random(7);
  for (int round = 0; round < 24; ++round) {
    int mode = round % 4 == 3 ? kOpenAccelerated : kOpenNormal;
    SCOPED_TRACE("round " + std::to_string(round) + " mode " + std::to_string(mode));
    testing::TempDirectory directory;
    std::string path = directory / "KILLED.BTR";
    ASSERT_EQ(CreateFile(path, NumberSpec(), false), kSuccess);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFds[0]);
      InsertUntilKilled(path, mode, pipeFds[1]);
    }
    close(pipeFds[1]);
    usleep(1000 + random() % 30000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself with " << WEXITSTATUS(status);
    uint32_t reported = 0, n;
    bool any = false;
    while (read(pipeFds[0], &n, sizeof n) == sizeof n) {
      reported = n;
      any = true;
    }
    close(pipeFds[0]);

    std::vector<Record> records = Physical(path, kOpenNormal);
    // A prefix of what was inserted: in normal mode at least every reported
    // record and at most the one in flight; accelerated mode may lose its
    // unflushed tail but nothing else.
    for (uint32_t i = 0; i < records.size(); ++i) ASSERT_EQ(records[i], Numbered(i));
    if (mode == kOpenNormal && any) {
      EXPECT_GE(records.size(), reported + 1u);
      EXPECT_LE(records.size(), reported + 2u);
    }
  }
}

// A normal-mode writer reserves space at the file's end ahead of its
// images; killed, it leaves that space behind as zeros.
TEST(CrashTest, AKilledWritersReservedTailIsDroppedForWritingAndIgnoredForReading) {
  testing::TempDirectory directory;
  std::string path = directory / "TAIL.BTR";
  ASSERT_EQ(CreateFile(path, NumberSpec(), false), kSuccess);
  const uint64_t created = std::filesystem::file_size(path);
  // About 4.8 MB of images: enough that the reservation has run ahead by megabytes.
  constexpr uint32_t kInserted = 100000;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    static std::unique_ptr<RecordFile> file;
    if (OpenFile(path, kOpenNormal, file) != kSuccess) _exit(3);
    for (uint32_t n = 0; n < kInserted; ++n) {
      if (file->Insert(Numbered(n)) != kSuccess) _exit(4);
    }
    raise(SIGKILL);
    _exit(5);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself with " << WEXITSTATUS(status);

  const uint64_t logicalEnd = created + uint64_t{kInserted} * ImageSize(kRecordLength);
  std::string bytes = testing::ReadBytes(path);
  ASSERT_GT(bytes.size(), logicalEnd + (1u << 20));
  EXPECT_EQ(bytes.find_first_not_of('\0', logicalEnd), std::string::npos);

  std::vector<Record> expected;
  for (uint32_t n = 0; n < kInserted; ++n) expected.push_back(Numbered(n));
  EXPECT_EQ(Physical(path, kOpenReadOnly), expected);
  EXPECT_EQ(std::filesystem::file_size(path), bytes.size());  // a reader changes nothing

  {
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
    EXPECT_EQ(file->Description().recordCount, kInserted);
    ASSERT_EQ(file->Insert(Numbered(kInserted)), kSuccess);
    ASSERT_EQ(file->Close(), kSuccess);
  }
  // The new record over the reserve, which the Close gives back.
  EXPECT_EQ(std::filesystem::file_size(path), logicalEnd + ImageSize(kRecordLength));
  expected.push_back(Numbered(kInserted));
  EXPECT_EQ(Physical(path, kOpenReadOnly), expected);
}

TEST(CrashTest, AcceleratedWritesReachTheFileWhenTheProgramExitsWithoutClosing) {
  testing::TempDirectory directory;
  std::string path = directory / "EXITED.BTR";
  ASSERT_EQ(CreateFile(path, NumberSpec(), false), kSuccess);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As the utilities and rmutil ask at start-up.
    UseProcessServices({.exitFlush = true});
    // Left open on purpose, as a program stopped by Ctrl-C leaves its files.
    static std::unique_ptr<RecordFile> file;
    if (OpenFile(path, kOpenAccelerated, file) != kSuccess) _exit(3);
    for (uint32_t n = 0; n < 100; ++n) {
      if (file->Insert(Numbered(n)) != kSuccess) _exit(4);
    }
    file.release();
    std::exit(255);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 255);
  std::vector<Record> records = Physical(path, kOpenNormal);
  ASSERT_EQ(records.size(), 100u);
  EXPECT_EQ(records[99], Numbered(99));
}

}  // namespace
}  // namespace recordmanager
