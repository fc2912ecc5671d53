// Reads records in the unload format (see unload_writer.h) from a file
// descriptor in large blocks. A missing final Ctrl-Z is accepted, and so are
// more Ctrl-Z bytes after it (DOS tools pad with them); anything else out of
// place is malformed input, reported with the record number and the byte
// offset at which it was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rmutil {

// Record lengths are 16-bit everywhere in the record manager.
constexpr size_t kMaxUnloadRecordLength = 0xFFFF;

enum class UnloadResult { kRecord, kEnd, kMalformed, kReadFailed };

class UnloadReader {
 public:
  static constexpr size_t kDefaultReadSize = 1 << 20;

  // Does not take ownership of `fd`.
  explicit UnloadReader(int fd, size_t readSize = kDefaultReadSize);

  // On kRecord, `record` views the record's bytes until the next call.
  UnloadResult Next(std::span<const uint8_t>& record);

  // The record last returned or found malformed, counting from 1.
  uint64_t recordNumber() const { return recordNumber_; }
  // For kMalformed: where and what.
  uint64_t errorOffset() const { return errorOffset_; }
  const std::string& errorReason() const { return errorReason_; }
  // For kReadFailed: the errno.
  int readError() const { return readError_; }

 private:
  // Makes at least `needed` bytes available from begin_, unless the input
  // ends first; false then (or on a read error, with readError_ set).
  bool Fill(size_t needed);
  size_t available() const { return end_ - begin_; }
  uint8_t At(size_t index) const { return buffer_[begin_ + index]; }
  void Consume(size_t count);
  UnloadResult Malformed(size_t index, const char* reason);
  UnloadResult ReadEndMarks();

  int fd_;
  size_t readSize_;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  uint64_t offset_ = 0;  // input offset of buffer_[begin_]
  bool inputEnded_ = false;
  uint64_t recordNumber_ = 0;
  uint64_t errorOffset_ = 0;
  std::string errorReason_;
  int readError_ = 0;
};

}  // namespace rmutil
