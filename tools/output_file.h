// Buffered output to a file descriptor: large writes, no per-byte calls, and
// a failed write kept as an errno for the caller to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rmutil {

class OutputFile {
 public:
  static constexpr size_t kDefaultFlushSize = 1 << 20;

  // Does not take ownership of `fd`.
  explicit OutputFile(int fd, size_t flushSize = kDefaultFlushSize);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False once a write has failed; later appends are dropped.
  bool Append(std::string_view bytes);
  bool Append(std::span<const uint8_t> bytes);
  // Appends bytes too many to be worth copying into the buffer: what the
  // buffer holds goes out first, then these as they stand.
  bool AppendLarge(std::string_view bytes);
  bool Flush();

  // For a writer that puts bytes into the file by other means (a mapping):
  // what the buffer holds goes out first. -1 once a write has failed.
  int FlushedDescriptor();
  // A failure such a writer met, reported as a failed write would be.
  void Fail(int error) { error_ = error; }

  bool failed() const { return error_ != 0; }
  int error() const { return error_; }
  // The reader went away: a pipe that `head` closed.
  bool closedPipe() const;

 private:
  bool FlushIfFull();

  int fd_;
  size_t flushSize_;
  std::string buffer_;
  int error_ = 0;
};

// "rmutil: " + message + "\n" on standard error.
void ReportError(const std::string& message);

// "NAME: the errno's text", for a message.
std::string DescribeErrno(const std::string& name, int error);

}  // namespace rmutil
