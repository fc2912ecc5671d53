/*
 * Feeds byte strings to UnloadReader through a real file descriptor and checks the records, the
 * final result and the reported fault position. ReadAll serves all tests but the read-error one:
 * it stores the input in an InputFile, calls Next until something other than kRecord comes back,
 * and keeps what the reader reported. Repeating an input at several read sizes moves the block
 * boundaries through lengths, separators and data, and the outcome has to stay the same.
 */
#include "tools/unload_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace rmutil {
namespace {

// An unload input held in an unnamed temporary file.
class InputFile {
 public:
  explicit InputFile(const std::string& bytes) : file_(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    // The reader works on the bare descriptor, so bytes still in stdio's buffer would be missing
    // from its input. After the flush the descriptor stands at the end and must be rewound.
    std::fflush(file_);
    lseek(fileno(file_), 0, SEEK_SET);
  }
  ~InputFile() { std::fclose(file_); }
  int fd() const { return fileno(file_); }

 private:
  FILE* file_;
};

struct ReadOutcome {
  std::vector<std::string> records;
  UnloadResult last = UnloadResult::kEnd;
  uint64_t recordNumber = 0;
  uint64_t errorOffset = 0;
  std::string reason;
};

ReadOutcome ReadAll(const std::string& bytes, size_t readSize) {
  InputFile input(bytes);
  UnloadReader reader(input.fd(), readSize);
  ReadOutcome outcome;
  for (;;) {
    std::span<const uint8_t> record;
    outcome.last = reader.Next(record);
    if (outcome.last != UnloadResult::kRecord) break;
    // The bytes are copied here because the span is valid only until the next call.
    outcome.records.emplace_back(reinterpret_cast<const char*>(record.data()), record.size());
  }
  outcome.recordNumber = reader.recordNumber();
  outcome.errorOffset = reader.errorOffset();
  outcome.reason = reader.errorReason();
  return outcome;
}

// Small reads put every record across block boundaries.
const size_t kReadSizes[] = {1, 2, 3, 7, UnloadReader::kDefaultReadSize};

TEST(UnloadReaderTest, ReadsRecordsWithAnyBytesInside) {
  // The count of 6 keeps the trailing NUL, which the constructor without a count would drop. CR
  // LF, Ctrl-Z and "," inside the data show that only the length decides where a record ends.
  std::string binary("\r\n\x1a,9\0", 6);
  std::string input = "3,ABC\r\n6," + binary + "\r\n0,\r\n\x1a";
  for (size_t readSize : kReadSizes) {
    ReadOutcome outcome = ReadAll(input, readSize);
    EXPECT_EQ(outcome.last, UnloadResult::kEnd) << readSize;
    EXPECT_EQ(outcome.records, (std::vector<std::string>{"ABC", binary, ""})) << readSize;
  }
}

TEST(UnloadReaderTest, AcceptsAMissingEndMarkAndAnEmptyInput) {
  for (size_t readSize : kReadSizes) {
    ReadOutcome outcome = ReadAll("2,AB\r\n2,CD\r\n", readSize);
    EXPECT_EQ(outcome.last, UnloadResult::kEnd);
    EXPECT_EQ(outcome.records, (std::vector<std::string>{"AB", "CD"}));
    EXPECT_EQ(ReadAll("", readSize).last, UnloadResult::kEnd);
    EXPECT_EQ(ReadAll("\x1a", readSize).records.size(), 0u);
  }
}

TEST(UnloadReaderTest, EndMarkPaddingIsAcceptedButNotDataAfterIt) {
  ReadOutcome padded = ReadAll("1,A\r\n\x1a\x1a\x1a", 2);
  EXPECT_EQ(padded.last, UnloadResult::kEnd);
  EXPECT_EQ(padded.records.size(), 1u);

  // A second unload appended after the end mark must not vanish unnoticed.
  ReadOutcome appended = ReadAll(
      "1,A\r\n\x1a"
      "1,B\r\n\x1a",
      2);
  // The input above is split into two literals because a digit right after \x1a would join the hex
  // escape. The first record takes offsets 0 to 4 and the end mark 5, so the stray "1" is found at
  // 6.
  EXPECT_EQ(appended.last, UnloadResult::kMalformed);
  EXPECT_EQ(appended.records.size(), 1u);
  EXPECT_EQ(appended.errorOffset, 6u);
}

TEST(UnloadReaderTest, LengthsFarFromTheFilesAreStillRecords) {
  // Whether a length suits the file is the load's question; the reader only
  // frames what it is given.
  std::string big(kMaxUnloadRecordLength, 'x');
  // A read size of 4096 is far below the record's 65535 bytes, so one span must be put together
  // from many reads.
  ReadOutcome outcome = ReadAll("1,A\r\n65535," + big + "\r\n", 4096);
  EXPECT_EQ(outcome.last, UnloadResult::kEnd);
  // An assertion rather than an expectation, because records[1] below needs two elements.
  ASSERT_EQ(outcome.records.size(), 2u);
  EXPECT_EQ(outcome.records[1], big);
}

// An input with one fault and where it must be reported. `recordNumber` is the faulty record, so
// it is `recordsBefore` plus 1. In the inputs that begin with "2,AB" CR LF the second record
// starts at offset 6: a bad length is reported there, a missing comma at 7, and a truncation at
// the input's length.
struct MalformedCase {
  const char* name;
  std::string input;
  size_t recordsBefore;
  uint64_t recordNumber;
  uint64_t offset;
  const char* reasonPart;
};

TEST(UnloadReaderTest, MalformedInputNamesRecordAndOffset) {
  const MalformedCase cases[] = {
      {"truncated data", "2,AB\r\n5,ABC", 1, 2, 11, "ends inside"},
      {"truncated after the data", "2,AB\r\n3,ABC", 1, 2, 11, "ends inside"},
      {"only the CR", "2,AB\r\n3,ABC\r", 1, 2, 12, "ends inside"},
      {"truncated length", "2,AB\r\n12", 1, 2, 8, "ends inside"},
      {"no comma", "2,AB\r\n3;ABC\r\n", 1, 2, 7, "comma"},
      {"no length", "2,AB\r\n,ABC\r\n", 1, 2, 6, "record length"},
      {"letters for a length", "x,A\r\n", 0, 1, 0, "record length"},
      {"negative length", "-1,A\r\n", 0, 1, 0, "record length"},
      {"length too large", "2,AB\r\n65536,", 1, 2, 6, "too large"},
      {"length with many digits", "999999999999999999999,", 0, 1, 0, "too large"},
      {"record longer than said", "2,ABC\r\n", 0, 1, 4, "CR LF"},
      {"LF alone", "2,AB\n1,C\r\n", 0, 1, 4, "CR LF"},
      {"CR then garbage", "2,AB\rX", 0, 1, 4, "CR LF"},
      {"blank line between records", "2,AB\r\n\r\n2,CD\r\n", 1, 2, 6, "record length"},
  };
  for (const MalformedCase& c : cases) {
    for (size_t readSize : kReadSizes) {
      ReadOutcome outcome = ReadAll(c.input, readSize);
      EXPECT_EQ(outcome.last, UnloadResult::kMalformed) << c.name << " / " << readSize;
      EXPECT_EQ(outcome.records.size(), c.recordsBefore) << c.name;
      EXPECT_EQ(outcome.recordNumber, c.recordNumber) << c.name;
      EXPECT_EQ(outcome.errorOffset, c.offset) << c.name << " / " << readSize;
      // Matching only a part of the reason leaves its wording free to change.
      EXPECT_NE(outcome.reason.find(c.reasonPart), std::string::npos) << c.name << ": " << outcome.reason;
    }
  }
}

// Fill returns false both at the end of the input and on a read error, so Next has to tell the two
// apart; otherwise a failed read would pass for a complete input.
TEST(UnloadReaderTest, ReadErrorIsNotEndOfInput) {
  // A descriptor open for writing only cannot be read.
  int writeOnly = open("/dev/null", O_WRONLY);
  ASSERT_GE(writeOnly, 0);
  UnloadReader reader(writeOnly);
  std::span<const uint8_t> record;
  EXPECT_EQ(reader.Next(record), UnloadResult::kReadFailed);
  EXPECT_EQ(reader.readError(), EBADF);
  close(writeOnly);
}

}  // namespace
}  // namespace rmutil
