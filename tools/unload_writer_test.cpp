/*
 * Checks the writer's exact bytes, its round trip through UnloadReader and its reporting of failed
 * writes. The tests write through an OutputFile on a temporary file's descriptor, with small flush
 * sizes where records should be cut across flushes, and read the result only after Finish has
 * flushed it.
 */
#include "tools/unload_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "tools/test_support.h"
#include "tools/unload_reader.h"

namespace rmutil {
namespace {

// The span does not own the text; a temporary string passed here lives just until the end of the
// full expression, which covers the Write call.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

using testing::ReadBack;

TEST(UnloadWriterTest, WritesLengthCommaBytesCrLfAndTheEndMark) {
  // A small flush size makes the writer flush in the middle of records.
  for (size_t flushSize : {size_t{1}, size_t{5}, OutputFile::kDefaultFlushSize}) {
    FILE* file = std::tmpfile();
    OutputFile output(fileno(file), flushSize);
    UnloadWriter writer(output);
    std::string binary("\0\x1a\r\n", 4);
    ASSERT_TRUE(writer.Write(Bytes("HELLO")));
    ASSERT_TRUE(writer.Write(Bytes(binary)));
    ASSERT_TRUE(writer.Write(Bytes("")));
    ASSERT_TRUE(writer.Write(Bytes(std::string(275, 'z'))));
    ASSERT_TRUE(writer.Finish());
    std::string expected = "5,HELLO\r\n4," + binary + "\r\n0,\r\n275," + std::string(275, 'z') + "\r\n\x1a";
    EXPECT_EQ(ReadBack(file), expected) << flushSize;
    std::fclose(file);
  }
}

TEST(UnloadWriterTest, NoRecordsIsTheEndMarkAlone) {
  FILE* file = std::tmpfile();
  OutputFile output(fileno(file));
  UnloadWriter writer(output);
  ASSERT_TRUE(writer.Finish());
  EXPECT_EQ(ReadBack(file), "\x1a");
  std::fclose(file);
}

TEST(UnloadWriterTest, WhatItWritesReadsBack) {
  FILE* file = std::tmpfile();
  std::vector<std::string> records;
  for (int i = 0; i < 300; ++i) {
    std::string record(static_cast<size_t>(i), '\0');
    // The start value shifts by 7 from record to record, and records of 256 bytes or more hold
    // every byte value, Ctrl-Z, CR and LF included.
    for (int j = 0; j < i; ++j) record[static_cast<size_t>(j)] = static_cast<char>((i * 7 + j) & 0xFF);
    records.push_back(record);
  }
  OutputFile output(fileno(file), 100);
  UnloadWriter writer(output);
  for (const std::string& record : records) ASSERT_TRUE(writer.Write(Bytes(record)));
  ASSERT_TRUE(writer.Finish());

  // Writing left the shared descriptor at the end of the file, so it is rewound for the reader.
  lseek(fileno(file), 0, SEEK_SET);
  UnloadReader reader(fileno(file), 64);
  for (const std::string& expected : records) {
    std::span<const uint8_t> record;
    ASSERT_EQ(reader.Next(record), UnloadResult::kRecord);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data()), record.size()), expected);
  }
  std::span<const uint8_t> record;
  EXPECT_EQ(reader.Next(record), UnloadResult::kEnd);
  std::fclose(file);
}

TEST(UnloadWriterTest, AFailedWriteIsReported) {
  // On Linux each write to this device fails with ENOSPC.
  int full = open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  OutputFile output(full, 8);
  UnloadWriter writer(output);
  bool written = writer.Write(Bytes("0123456789"));
  // The record takes 15 bytes against a flush size of 8, but the failure may surface in Write or
  // only in Finish; either is accepted.
  EXPECT_FALSE(written && writer.Finish());
  EXPECT_TRUE(output.failed());
  EXPECT_EQ(output.error(), ENOSPC);
  // Once failed, it stays failed: a later record cannot sneak through.
  EXPECT_FALSE(writer.Write(Bytes("A")));
  close(full);
}

}  // namespace
}  // namespace rmutil
