/*
 * Reads records written as a decimal length, a comma, the bytes and CR LF from a file descriptor,
 * up to an end mark or the end of input. Next looks ahead in the buffer through Fill and calls
 * Consume only once a whole record has been checked, so error offsets count from the record's
 * start.
 */
#include "tools/unload_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/unload_writer.h"

namespace rmutil {
namespace {

bool IsDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

// "65535" is the longest length that can be valid; one digit more is
// enough to know a length is too large.
constexpr size_t kMaxLengthDigits = 5;

}  // namespace

UnloadReader::UnloadReader(int fd, size_t readSize)
    : fd_(fd), readSize_(readSize == 0 ? 1 : readSize), buffer_(readSize_) {}

// Makes at least `needed` unread bytes available. On false, the bytes that did arrive stay in the
// buffer, and Next uses them to choose its error message.
bool UnloadReader::Fill(size_t needed) {
  if (available() >= needed) return true;
  if (inputEnded_ || readError_) return false;
  // Moving the unread bytes to the front, or growing the buffer below, overwrites or frees what an
  // earlier record's span points to.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, available());
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() < needed) buffer_.resize(needed);
  while (available() < needed) {
    ssize_t got = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0) {
      if (errno == EINTR) continue;
      readError_ = errno;
      return false;
    }
    if (got == 0) {
      // Remembered so that later calls do not read again after the end.
      inputEnded_ = true;
      return false;
    }
    end_ += static_cast<size_t>(got);
  }
  return true;
}

void UnloadReader::Consume(size_t count) {
  begin_ += count;
  offset_ += count;
}

UnloadResult UnloadReader::Malformed(size_t index, const char* reason) {
  // A failed read also leaves input short, so it takes precedence over calling the data malformed.
  if (readError_) return UnloadResult::kReadFailed;
  errorOffset_ = offset_ + index;
  errorReason_ = reason;
  return UnloadResult::kMalformed;
}

// After the end mark only more end marks may follow: a record after it would
// otherwise be dropped without a word.
UnloadResult UnloadReader::ReadEndMarks() {
  while (Fill(1)) {
    size_t count = available();
    for (size_t i = 0; i < count; ++i) {
      if (At(i) != kUnloadEndMark) return Malformed(i, "data after the end mark (Ctrl-Z)");
    }
    Consume(count);
  }
  return readError_ ? UnloadResult::kReadFailed : UnloadResult::kEnd;
}

// The span points into the reader's buffer and holds only until the next call. Input that stops
// between records ends normally even without an end mark.
UnloadResult UnloadReader::Next(std::span<const uint8_t>& record) {
  if (!Fill(1)) return readError_ ? UnloadResult::kReadFailed : UnloadResult::kEnd;
  if (At(0) == kUnloadEndMark) {
    Consume(1);
    return ReadEndMarks();
  }
  ++recordNumber_;
  size_t at = 0;
  size_t length = 0;
  // For "3,abc" and CR LF, `at` stops at 1 with length 3, so the data starts at 2, the record ends
  // at 5 and 7 bytes are consumed.
  while (Fill(at + 1) && IsDigit(At(at))) {
    if (at == kMaxLengthDigits) return Malformed(0, "record length too large");
    length = length * 10 + (At(at) - '0');
    ++at;
  }
  // Must come before the checks that look at At(at), since that byte may not have arrived.
  if (available() < at + 1) return Malformed(at, "input ends inside a record");
  if (at == 0) return Malformed(0, "expected a record length");
  // Five digits can still spell a number up to 99999.
  if (length > kMaxUnloadRecordLength) return Malformed(0, "record length too large");
  if (At(at) != ',') return Malformed(at, "expected a comma after the record length");
  size_t dataStart = at + 1;
  size_t recordEnd = dataStart + length;
  if (!Fill(recordEnd + 2)) {
    // The input is too short, but if the byte after the data is there and is not CR, the length is
    // the likelier mistake, so that is reported instead.
    if (available() > recordEnd && At(recordEnd) != '\r') {
      return Malformed(recordEnd, "expected CR LF after the record's bytes");
    }
    return Malformed(available(), "input ends inside a record");
  }
  if (At(recordEnd) != '\r' || At(recordEnd + 1) != '\n') {
    return Malformed(recordEnd, "expected CR LF after the record's bytes");
  }
  record = std::span<const uint8_t>(buffer_.data() + begin_ + dataStart, length);
  Consume(recordEnd + 2);
  return UnloadResult::kRecord;
}

}  // namespace rmutil
