// A board program's threads through the C library: each opens, writes,
// reads and closes files of its own, and then all of them share one file
// with a handle each, a writer among readers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bbsrm/bbsrm.h"
#include "tests/support/scratch_directory.h"

namespace {

constexpr uint16_t kRecordLength = 12;

// The 4-digit text of `n` (below 10,000): the key.
void PutKey(int n, char* key) {
  for (int digit = 3; digit >= 0; --digit, n /= 10) key[digit] = static_cast<char>('0' + n % 10);
}

// 12-byte records keyed by a unique 4-digit text, then the thread's mark.
void MakeRecord(int n, char mark, char* record) {
  PutKey(n, record);
  record[4] = mark;
  std::memset(record + 5, '-', kRecordLength - 5);
}

bbsrm_status CreateNumbered(const std::string& name) {
  const bbsrm_key_segment key = {1, 4, 0, 0};
  return bbsrm_create(name.c_str(), kRecordLength, 512, &key, 1, 1);
}

// Each thread with its own files, over and over: opens, inserts, walks
// and closes side by side.
TEST(BbsrmThreadsTest, ThreadsEachWithFilesOfTheirOwn) {
  testsupport::ScratchDirectory directory;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        const std::string name = (directory.path() / ("T" + std::to_string(t) + ".BTR")).string();
        failures += CreateNumbered(name) != BBSRM_SUCCESS;
        bbsrm_file* file = nullptr;
        if (bbsrm_open(name.c_str(), BBSRM_OPEN_NORMAL, &file) != BBSRM_SUCCESS) {
          ++failures;
          continue;
        }
        char record[kRecordLength + 1];
        for (int n = 0; n < 200; ++n) {
          MakeRecord(n, static_cast<char>('a' + t), record);
          failures += bbsrm_insert(file, record, kRecordLength) != BBSRM_SUCCESS;
        }
        size_t length = 0;
        int count = 0;
        for (bbsrm_status s = bbsrm_get_first(file, 0, record, sizeof record, &length); s == BBSRM_SUCCESS;
             s = bbsrm_get_next(file, 0, record, sizeof record, &length)) {
          failures += record[4] != 'a' + t;
          ++count;
        }
        failures += count != 200;
        failures += bbsrm_close(file) != BBSRM_SUCCESS;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

// One file, a handle for each thread: what the writer inserted before a
// reader's request began, that request finds.
TEST(BbsrmThreadsTest, AWriterAndReadersShareOneFile) {
  testsupport::ScratchDirectory directory;
  const std::string name = (directory.path() / "SHARED.BTR").string();
  ASSERT_EQ(CreateNumbered(name), BBSRM_SUCCESS);
  constexpr int kRecords = 1000;
  std::atomic<int> written{0};
  std::atomic<int> failures{0};
  std::thread writer([&] {
    bbsrm_file* file = nullptr;
    if (bbsrm_open(name.c_str(), BBSRM_OPEN_NORMAL, &file) != BBSRM_SUCCESS) {
      ++failures;
      return;
    }
    char record[kRecordLength + 1];
    for (int n = 0; n < kRecords; ++n) {
      MakeRecord(n, 'w', record);
      failures += bbsrm_insert(file, record, kRecordLength) != BBSRM_SUCCESS;
      written.store(n + 1, std::memory_order_release);
    }
    failures += bbsrm_close(file) != BBSRM_SUCCESS;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      bbsrm_file* file = nullptr;
      if (bbsrm_open(name.c_str(), BBSRM_OPEN_READ_ONLY, &file) != BBSRM_SUCCESS) {
        ++failures;
        return;
      }
      char record[kRecordLength + 1];
      size_t length = 0;
      for (int seen = written.load(std::memory_order_acquire); seen < kRecords;
           seen = written.load(std::memory_order_acquire)) {
        if (seen == 0) continue;
        char key[4];
        PutKey(seen - 1, key);
        failures += bbsrm_get_equal(file, 0, key, 4, record, sizeof record, &length) != BBSRM_SUCCESS;
        failures += std::memcmp(record, key, 4) != 0;
      }
      failures += bbsrm_record_count(file) != kRecords;
      failures += bbsrm_close(file) != BBSRM_SUCCESS;
    });
  }
  writer.join();
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
