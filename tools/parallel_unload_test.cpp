#include "tools/parallel_unload.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_directory.h"
#include "tools/test_support.h"
#include "tools/unload_writer.h"

namespace rmutil {
namespace {

using testing::ReadBack;

// `count` records of `length` bytes, each telling its number, laid out in a
// shuffled order in one block, and the places of them in their own order.
struct Records {
  std::vector<uint8_t> block;
  std::vector<const uint8_t*> places;
};

Records MakeRecords(size_t count, size_t length) {
  Records records;
  records.block.resize(count * length);
  std::vector<size_t> spot(count);
  for (size_t i = 0; i < count; ++i) spot[i] = (i * 7919) % count;  // 7919 is prime: a permutation
  for (size_t i = 0; i < count; ++i) {
    uint8_t* record = records.block.data() + spot[i] * length;
    for (size_t b = 0; b < length; ++b) record[b] = static_cast<uint8_t>((i >> (8 * (b % 4))) + b);
    records.places.push_back(record);
  }
  return records;
}

std::string WrittenOneByOne(const Records& records, size_t length) {
  FILE* file = std::tmpfile();
  OutputFile output(fileno(file));
  UnloadWriter writer(output);
  for (const uint8_t* record : records.places) EXPECT_TRUE(writer.Write(std::span<const uint8_t>(record, length)));
  EXPECT_TRUE(writer.Finish());
  std::string bytes = ReadBack(file);
  std::fclose(file);
  return bytes;
}

// Where the records go: a file the output may read as well, a file opened
// for writing only (mapped through a second descriptor), and a pipe, which
// cannot be mapped and takes the stretches in order.
enum class Target { kReadWriteFile, kWriteOnlyFile, kPipe };

std::string TargetName(Target target) {
  switch (target) {
    case Target::kReadWriteFile:
      return "read-write file";
    case Target::kWriteOnlyFile:
      return "write-only file";
    default:
      return "pipe";
  }
}

// What `head` and then the records, written in parallel, leave in `target`.
std::string WrittenInParallel(Target target, const std::string& head, const Records& records, size_t length) {
  testsupport::ScratchDirectory scratch;
  const std::string path = scratch / "out.unl";
  int fd = -1;
  int pipeEnds[2] = {-1, -1};
  std::string piped;
  std::thread reader;
  if (target == Target::kPipe) {
    EXPECT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    fd = pipeEnds[1];
    reader = std::thread([&] {
      char block[65536];
      ssize_t got;
      while ((got = read(pipeEnds[0], block, sizeof block)) > 0) piped.append(block, static_cast<size_t>(got));
    });
  } else {
    fd = open(path.c_str(), (target == Target::kWriteOnlyFile ? O_WRONLY : O_RDWR) | O_CREAT | O_CLOEXEC, 0644);
  }
  EXPECT_GE(fd, 0);
  {
    OutputFile output(fd);
    EXPECT_TRUE(output.Append(head));
    EXPECT_TRUE(WriteUnloadInParallel(records.places, length, output, path));
    // Whatever comes after the records lands after them.
    EXPECT_TRUE(output.Append(std::string_view("tail")));
    EXPECT_TRUE(output.Flush());
  }
  close(fd);
  if (target == Target::kPipe) {
    reader.join();
    close(pipeEnds[0]);
    return piped;
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  std::string bytes = ReadBack(file);
  std::fclose(file);
  return bytes;
}

TEST(ParallelUnloadTest, WritesWhatARecordByRecordWriterWrites) {
  // Around the stretch of 4096 records and the part of eight stretches, and
  // far more stretches than threads hold pieces, so that threads wait for
  // pieces to come free; after nothing, a few bytes and a whole page, so
  // that the records begin inside a page and on its boundary.
  for (Target target : {Target::kReadWriteFile, Target::kWriteOnlyFile, Target::kPipe}) {
    for (const std::string& head : {std::string(), std::string("head"), std::string(4096, 'h')}) {
      for (size_t count : {0, 1, 4095, 4096, 4097, 32768, 32769, 100003}) {
        SCOPED_TRACE(TargetName(target) + ", " + std::to_string(head.size()) + " bytes before " +
                     std::to_string(count) + " records");
        const size_t length = 23;
        Records records = MakeRecords(count, length);
        EXPECT_EQ(WrittenInParallel(target, head, records, length), head + WrittenOneByOne(records, length) + "tail");
      }
    }
  }
}

// In a child whose files may hold no more than a megabyte: 0 when the
// write failed before any record went out and said why, 1 otherwise.
[[noreturn]] void WriteBeyondTheSizeLimit(const std::string& path, const Records& records) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = 1 << 20;
  setrlimit(RLIMIT_FSIZE, &limit);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  OutputFile output(fd);
  const bool written = WriteUnloadInParallel(records.places, 40, output, path);
  struct stat file;
  const bool empty = fstat(fd, &file) == 0 && file.st_size == 0;
  std::_Exit(!written && output.error() == EFBIG && empty ? 0 : 1);
}

// A reservation the file may not have fails before any record goes out,
// and says why.
TEST(ParallelUnloadTest, ARefusedReservationIsAFailedWrite) {
  testsupport::ScratchDirectory scratch;
  Records records = MakeRecords(100003, 40);
  EXPECT_EXIT(WriteBeyondTheSizeLimit(scratch / "out.unl", records), ::testing::ExitedWithCode(0), "");
}

TEST(ParallelUnloadTest, AFailedWriteStopsEveryThreadAndSaysWhy) {
  Records records = MakeRecords(100003, 40);
  int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full here";
  OutputFile output(fd);
  EXPECT_FALSE(WriteUnloadInParallel(records.places, 40, output, "/dev/full"));
  EXPECT_EQ(output.error(), ENOSPC);
  close(fd);
}

}  // namespace
}  // namespace rmutil
