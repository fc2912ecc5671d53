// Several handles on one file, in threads of one process and in processes
// of their own: each request sees the writes that returned before it
// began, writes go one at a time, unique keys hold across all of them, and
// a holder that dies leaves the file to the others at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "recordmanager/record_manager.h"
#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

using Record = std::vector<uint8_t>;

constexpr uint16_t kRecordLength = 24;

// Records keyed by a unique 4-byte number, with a version and a filler
// made from both, so that a record read torn or mixed shows it.
std::vector<uint8_t> NumberSpec() {
  return testing::Spec(kRecordLength, 512, 1, {{1, 4, kKeyBinary | kKeyModifiable, 0}});
}

Record Numbered(uint32_t n, uint32_t version = 0) {
  Record record(kRecordLength, 0);
  StoreLongAt(record.data(), n);
  StoreLongAt(record.data() + 4, version);
  for (size_t i = 8; i < kRecordLength; ++i) record[i] = static_cast<uint8_t>(n * 31 + version * 7 + i);
  return record;
}

bool WellFormed(std::span<const uint8_t> record) {
  return record.size() == kRecordLength &&
         Record(record.begin(), record.end()) == Numbered(LoadLongAt(record.data()), LoadLongAt(record.data() + 4));
}

std::span<const uint8_t> KeyOf(const Record& record) { return std::span<const uint8_t>(record.data(), 4); }

std::map<uint32_t, uint32_t> Versions(const std::string& path) {
  std::unique_ptr<RecordFile> file;
  EXPECT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
  std::map<uint32_t, uint32_t> versions;
  std::span<const uint8_t> record;
  for (Status s = file->GetFirst(0, record); s == kSuccess; s = file->GetNext(0, record)) {
    EXPECT_TRUE(WellFormed(record));
    EXPECT_TRUE(versions.emplace(LoadLongAt(record.data()), LoadLongAt(record.data() + 4)).second);
  }
  return versions;
}

class SharingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CreateFile(path, NumberSpec(), false), kSuccess); }
  testing::TempDirectory directory;
  std::string path = directory / "SHARED.BTR";
};

// --- Threads -----------------------------------------------------------

TEST(ThreadsTest, ThreadsWithAFileEachWorkSideBySide) {
  testing::TempDirectory directory;
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        std::string path = directory / ("OWN" + std::to_string(t) + ".BTR");
        if (CreateFile(path, NumberSpec(), true) != kSuccess) ++failures;
        std::unique_ptr<RecordFile> file;
        if (OpenFile(path, round % 2 == 0 ? kOpenNormal : kOpenAccelerated, file) != kSuccess) {
          ++failures;
          continue;
        }
        for (uint32_t n = 0; n < 500; ++n) failures += file->Insert(Numbered(n, t)) != kSuccess;
        std::span<const uint8_t> record;
        uint32_t count = 0;
        for (Status s = file->GetFirst(0, record); s == kSuccess; s = file->GetNext(0, record)) ++count;
        failures += count != 500;
        failures += file->Close() != kSuccess;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

// A writer and readers, each thread with its own handle on one file: every
// record a reader sees is whole, a record the writer has written is seen
// by a read begun after it, and nothing is lost.
TEST_F(SharingTest, AWriterAndReadersInThreadsOfOneProcess) {
  constexpr uint32_t kRecords = 2000;
  std::atomic<uint32_t> written{0};
  std::atomic<int> failures{0};
  std::thread writer([&] {
    std::unique_ptr<RecordFile> file;
    if (OpenFile(path, kOpenNormal, file) != kSuccess) {
      ++failures;
      return;
    }
    std::span<const uint8_t> found;
    for (uint32_t n = 0; n < kRecords; ++n) {
      failures += file->Insert(Numbered(n)) != kSuccess;
      written.store(n + 1, std::memory_order_release);
      if (n % 3 == 0) {
        Record older = Numbered(n / 2);
        failures += file->GetEqual(0, KeyOf(older), found) != kSuccess;
        failures += file->Update(Numbered(n / 2, LoadLongAt(found.data() + 4) + 1)) != kSuccess;
      }
    }
    failures += file->Close() != kSuccess;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      std::unique_ptr<RecordFile> file;
      if (OpenFile(path, r == 0 ? kOpenNormal : kOpenReadOnly, file) != kSuccess) {
        ++failures;
        return;
      }
      std::mt19937 random(static_cast<uint32_t>(r));
      std::span<const uint8_t> record;
      while (written.load(std::memory_order_acquire) < kRecords) {
        const uint32_t seen = written.load(std::memory_order_acquire);
        if (seen > 0) {
          Record wanted = Numbered(static_cast<uint32_t>(random() % seen));
          failures += file->GetEqual(0, KeyOf(wanted), record) != kSuccess || !WellFormed(record);
        }
        uint32_t walked = 0;
        for (Status s = file->GetFirst(0, record); s == kSuccess && walked < 50; s = file->GetNext(0, record)) {
          failures += !WellFormed(record);
          ++walked;
        }
      }
      failures += file->Close() != kSuccess;
    });
  }
  writer.join();
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Versions(path).size(), kRecords);
}

// Writers in threads of one process, each with its own handle, inserting
// numbers of their own and one number all of them want: each number once.
TEST_F(SharingTest, WritersInThreadsInsertSideBySideAndClashOnAUniqueKey) {
  constexpr int kWriters = 4;
  constexpr uint32_t kEach = 500;
  std::atomic<int> failures{0};
  std::atomic<int> wonTheClash{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      std::unique_ptr<RecordFile> file;
      if (OpenFile(path, kOpenNormal, file) != kSuccess) {
        ++failures;
        return;
      }
      for (uint32_t i = 0; i < kEach; ++i) failures += file->Insert(Numbered(1 + w * kEach + i)) != kSuccess;
      Status clash = file->Insert(Numbered(0, static_cast<uint32_t>(w)));
      if (clash == kSuccess) ++wonTheClash;
      failures += clash != kSuccess && clash != kDuplicateKey;
      failures += file->Close() != kSuccess;
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(wonTheClash, 1);
  EXPECT_EQ(Versions(path).size(), kWriters * kEach + 1);
}

// --- Processes ----------------------------------------------------------

// Runs `work` in a child process, which exits with the number of failures.
template <typename Work>
pid_t InChild(Work work) {
  pid_t child = fork();
  if (child == 0) _exit(std::min(work(), 100));
  return child;
}

int ExitCodeOf(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The writer reports each insert that returned; the reader in the parent
// then finds that record at its next request.
TEST_F(SharingTest, AReaderInAnotherProcessSeesEachWriteAtItsNextRequest) {
  int reports[2];
  ASSERT_EQ(pipe(reports), 0);
  int acks[2];
  ASSERT_EQ(pipe(acks), 0);
  constexpr uint32_t kRecords = 300;
  pid_t writer = InChild([&] {
    close(reports[0]);
    close(acks[1]);
    std::unique_ptr<RecordFile> file;
    if (OpenFile(path, kOpenNormal, file) != kSuccess) return 1;
    int failures = 0;
    for (uint32_t n = 0; n < kRecords; ++n) {
      failures += file->Insert(Numbered(n)) != kSuccess;
      char ack;
      if (write(reports[1], &n, sizeof n) != sizeof n || read(acks[0], &ack, 1) != 1) return 50;
    }
    return failures + (file->Close() != kSuccess);
  });
  close(reports[1]);
  close(acks[0]);
  std::unique_ptr<RecordFile> reader;
  ASSERT_EQ(OpenFile(path, kOpenReadOnly, reader), kSuccess);
  std::span<const uint8_t> record;
  uint32_t n;
  while (read(reports[0], &n, sizeof n) == sizeof n) {
    ASSERT_EQ(reader->GetEqual(0, KeyOf(Numbered(n)), record), kSuccess) << n;
    ASSERT_TRUE(WellFormed(record));
    ASSERT_EQ(reader->Description().recordCount, n + 1);
    ASSERT_EQ(write(acks[1], "k", 1), 1);
  }
  close(reports[0]);
  close(acks[1]);
  EXPECT_EQ(ExitCodeOf(writer), 0);
  ASSERT_EQ(reader->Close(), kSuccess);
}

TEST_F(SharingTest, WritersInProcessesInsertSideBySideWithNothingLostOrDoubled) {
  constexpr int kWriters = 4;
  constexpr uint32_t kEach = 1000;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(InChild([&, w] {
      std::unique_ptr<RecordFile> file;
      if (OpenFile(path, kOpenNormal, file) != kSuccess) return 1;
      int failures = 0;
      for (uint32_t i = 0; i < kEach; ++i) failures += file->Insert(Numbered(w + kWriters * i)) != kSuccess;
      // Each updates the records of the writer after it, as they come.
      std::span<const uint8_t> found;
      for (uint32_t i = 0; i < kEach; i += 10) {
        const uint32_t theirs = (w + 1) % kWriters + kWriters * i;
        if (file->GetEqual(0, KeyOf(Numbered(theirs)), found) != kSuccess) continue;
        Status updated = file->Update(Numbered(theirs, LoadLongAt(found.data() + 4) + 1));
        failures += updated != kSuccess && updated != kRecordChanged;
      }
      return failures + (file->Close() != kSuccess);
    }));
  }
  for (pid_t writer : writers) EXPECT_EQ(ExitCodeOf(writer), 0);
  std::map<uint32_t, uint32_t> versions = Versions(path);
  ASSERT_EQ(versions.size(), kWriters * kEach);
  for (uint32_t n = 0; n < kWriters * kEach; ++n) EXPECT_EQ(versions.count(n), 1u) << n;
}

TEST_F(SharingTest, AUniqueKeyHoldsAcrossProcesses) {
  std::unique_ptr<RecordFile> mine;
  ASSERT_EQ(OpenFile(path, kOpenNormal, mine), kSuccess);
  ASSERT_EQ(mine->Insert(Numbered(7)), kSuccess);
  pid_t other = InChild([&] {
    std::unique_ptr<RecordFile> file;
    if (OpenFile(path, kOpenNormal, file) != kSuccess) return 1;
    int failures = file->Insert(Numbered(7, 1)) != kDuplicateKey;
    failures += file->Insert(Numbered(8)) != kSuccess;
    return failures + (file->Close() != kSuccess);
  });
  EXPECT_EQ(ExitCodeOf(other), 0);
  EXPECT_EQ(mine->Insert(Numbered(8, 2)), kDuplicateKey);
  ASSERT_EQ(mine->Close(), kSuccess);
  EXPECT_EQ(Versions(path), (std::map<uint32_t, uint32_t>{{7, 0}, {8, 0}}));
}

// A handle that read a record another handle changed or deleted since may
// neither update nor delete it: 80, and nothing is written. Read again,
// it may.
TEST_F(SharingTest, ARecordChangedSinceItWasReadIsNotOverwritten) {
  {
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
    for (uint32_t n = 0; n < 3; ++n) ASSERT_EQ(file->Insert(Numbered(n)), kSuccess);
    ASSERT_EQ(file->Close(), kSuccess);
  }
  for (bool otherProcess : {false, true}) {
    SCOPED_TRACE(otherProcess ? "changed by another process" : "changed by another handle of this process");
    std::unique_ptr<RecordFile> mine;
    ASSERT_EQ(OpenFile(path, kOpenNormal, mine), kSuccess);
    std::span<const uint8_t> found;
    ASSERT_EQ(mine->GetEqual(0, KeyOf(Numbered(1)), found), kSuccess);
    const uint32_t read = LoadLongAt(found.data() + 4);
    ASSERT_EQ(mine->GetEqual(0, KeyOf(Numbered(2)), found), kSuccess);
    auto changeElsewhere = [&] {
      std::unique_ptr<RecordFile> theirs;
      if (OpenFile(path, kOpenNormal, theirs) != kSuccess) return 1;
      std::span<const uint8_t> record;
      int failures = theirs->GetEqual(0, KeyOf(Numbered(1)), record) != kSuccess;
      failures += theirs->Update(Numbered(1, read + 10)) != kSuccess;
      failures += theirs->GetEqual(0, KeyOf(Numbered(2)), record) != kSuccess;
      failures += theirs->Delete() != kSuccess;
      return failures + (theirs->Close() != kSuccess);
    };
    if (otherProcess) {
      ASSERT_EQ(ExitCodeOf(InChild(changeElsewhere)), 0);
    } else {
      ASSERT_EQ(changeElsewhere(), 0);
    }
    EXPECT_EQ(mine->Delete(), kRecordChanged);  // record 2, deleted meanwhile
    ASSERT_EQ(mine->GetEqual(0, KeyOf(Numbered(2)), found), kKeyNotFound);
    ASSERT_EQ(mine->GetEqual(0, KeyOf(Numbered(1)), found), kSuccess);
    EXPECT_EQ(LoadLongAt(found.data() + 4), read + 10);
    ASSERT_EQ(mine->Update(Numbered(1, read + 11)), kSuccess);
    ASSERT_EQ(mine->Insert(Numbered(2)), kSuccess);
    ASSERT_EQ(mine->Close(), kSuccess);
    EXPECT_EQ(Versions(path)[1], read + 11);
  }
}

TEST_F(SharingTest, AnOpenAloneExcludesOtherProcessesBothWays) {
  for (int mine : {kOpenAccelerated, kOpenNormal, kOpenReadOnly}) {
    SCOPED_TRACE("this process's open " + std::to_string(mine));
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, mine, file), kSuccess);
    pid_t other = InChild([&] {
      int failures = 0;
      for (int theirs : {kOpenAccelerated, kOpenNormal, kOpenReadOnly}) {
        std::unique_ptr<RecordFile> tried;
        const bool shareable = mine != kOpenAccelerated && theirs != kOpenAccelerated;
        failures += OpenFile(path, theirs, tried) != (shareable ? kSuccess : kFileLocked);
      }
      return failures;
    });
    EXPECT_EQ(ExitCodeOf(other), 0);
    ASSERT_EQ(file->Close(), kSuccess);
  }
}

// A writer killed anywhere: readers that had the file open go on, a new
// open gets it at once (no 85 once the writer is reaped), and the next
// writer takes the writers' lock the dead one held and loses nothing that
// was reported.
TEST_F(SharingTest, AWriterKilledAnywhereLeavesTheFileToEveryoneElseAtOnce) {
  std::mt19937 random(11);
  std::unique_ptr<RecordFile> reader;
  ASSERT_EQ(OpenFile(path, kOpenReadOnly, reader), kSuccess);
  uint32_t next = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    const uint32_t from = next;
    pid_t writer = InChild([&] {
      close(reports[0]);
      std::unique_ptr<RecordFile> file;
      if (OpenFile(path, kOpenNormal, file) != kSuccess) return 3;
      for (uint32_t n = from;; ++n) {
        if (file->Insert(Numbered(n)) != kSuccess) return 4;
        if (write(reports[1], &n, sizeof n) != sizeof n) return 5;
      }
    });
    close(reports[1]);
    usleep(200 + random() % 5000);
    kill(writer, SIGKILL);
    EXPECT_EQ(ExitCodeOf(writer), 128 + SIGKILL);
    uint32_t reported = from, n;
    bool any = false;
    while (read(reports[0], &n, sizeof n) == sizeof n) {
      reported = n;
      any = true;
    }
    close(reports[0]);
    std::span<const uint8_t> record;
    if (any) {
      ASSERT_EQ(reader->GetEqual(0, KeyOf(Numbered(reported)), record), kSuccess);
    }
    std::unique_ptr<RecordFile> writerAfter;
    ASSERT_EQ(OpenFile(path, kOpenNormal, writerAfter), kSuccess);
    next = static_cast<uint32_t>(writerAfter->Description().recordCount);
    EXPECT_GE(next, any ? reported + 1 : from);
    // The dead writer's last image, stored whole but never reported, is
    // kept by the first writer after it (a new open may have read it).
    Status inserted = writerAfter->Insert(Numbered(next));
    if (inserted == kDuplicateKey) inserted = writerAfter->Insert(Numbered(++next));
    ASSERT_EQ(inserted, kSuccess);
    ++next;
    ASSERT_EQ(writerAfter->Close(), kSuccess);
    ASSERT_EQ(reader->GetEqual(0, KeyOf(Numbered(next - 1)), record), kSuccess);
  }
  ASSERT_EQ(reader->Close(), kSuccess);
  std::map<uint32_t, uint32_t> versions = Versions(path);
  ASSERT_EQ(versions.size(), next);
  // Nobody else has it open: once the killed writer is reaped, an open
  // that holds the file alone gets it at once.
  pid_t writer = InChild([&] {
    std::unique_ptr<RecordFile> file;
    if (OpenFile(path, kOpenNormal, file) != kSuccess) return 3;
    for (uint32_t n = next;; ++n) {
      if (file->Insert(Numbered(n)) != kSuccess) return 4;
    }
  });
  usleep(3000);
  kill(writer, SIGKILL);
  EXPECT_EQ(ExitCodeOf(writer), 128 + SIGKILL);
  std::unique_ptr<RecordFile> alone;
  EXPECT_EQ(OpenFile(path, kOpenAccelerated, alone), kSuccess);
}

}  // namespace
}  // namespace recordmanager
