#include "tools/parallel_unload.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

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

TEST(ParallelUnloadTest, WritesWhatARecordByRecordWriterWrites) {
  // Around the stretch of 4096 records, and far more stretches than
  // threads hold pieces, so that threads wait for pieces to come free.
  for (size_t count : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{100003}}) {
    SCOPED_TRACE("records: " + std::to_string(count));
    const size_t length = 23;
    Records records = MakeRecords(count, length);
    FILE* file = std::tmpfile();
    OutputFile output(fileno(file));
    // Something already buffered goes out before the records.
    ASSERT_TRUE(output.Append(std::string_view("head")));
    ASSERT_TRUE(WriteUnloadInParallel(records.places, length, output));
    EXPECT_EQ(ReadBack(file), "head" + WrittenOneByOne(records, length));
    std::fclose(file);
  }
}

TEST(ParallelUnloadTest, AFailedWriteStopsEveryThreadAndSaysWhy) {
  Records records = MakeRecords(100003, 40);
  int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full here";
  OutputFile output(fd);
  EXPECT_FALSE(WriteUnloadInParallel(records.places, 40, output));
  EXPECT_EQ(output.error(), ENOSPC);
  close(fd);
}

}  // namespace
}  // namespace rmutil
