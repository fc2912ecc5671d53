/*
 * Gathers appended bytes and writes them out once the buffer reaches the flush size. The first
 * errno sticks in error_, and later appends and flushes then return false without writing. No
 * destructor flushes, so the caller must end with Flush.
 */
#include "tools/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/reason_line.h"

namespace rmutil {
namespace {

int WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take only part: 4 of 10 bytes taken leaves 6 for the next turn.
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

}  // namespace

OutputFile::OutputFile(int fd, size_t flushSize) : fd_(fd), flushSize_(flushSize) { buffer_.reserve(flushSize_ + 256); }

bool OutputFile::Append(std::string_view bytes) {
  if (error_) return false;
  buffer_.append(bytes);
  return FlushIfFull();
}

bool OutputFile::Append(std::span<const uint8_t> bytes) {
  return Append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool OutputFile::FlushIfFull() {
  if (buffer_.size() < flushSize_) return true;
  return Flush();
}

bool OutputFile::AppendLarge(std::string_view bytes) {
  // Flushing first keeps the bytes in order, and its success means error_ is 0, so no earlier
  // errno is overwritten below.
  if (!Flush()) return false;
  error_ = WriteAll(fd_, bytes.data(), bytes.size());
  return error_ == 0;
}

bool OutputFile::Flush() {
  if (error_) return false;
  error_ = WriteAll(fd_, buffer_.data(), buffer_.size());
  // Cleared after a failure too; what was not written is dropped, not retried.
  buffer_.clear();
  return error_ == 0;
}

int OutputFile::FlushedDescriptor() { return Flush() ? fd_ : -1; }

bool OutputFile::closedPipe() const { return error_ == EPIPE; }

void ReportError(const std::string& message) { platform::WriteReasonLine(message); }

std::string DescribeErrno(const std::string& name, int error) { return name + ": " + std::strerror(error); }

}  // namespace rmutil
