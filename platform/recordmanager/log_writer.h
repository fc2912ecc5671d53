// Appends record images to an open file. In normal mode every append is
// handed to the operating system before it returns; in accelerated mode
// appends gather in memory until Flush. A failed write is cut back off the
// file, so the file is as it was before the append that failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/recordmanager/status.h"

namespace recordmanager {

class LogWriter {
 public:
  LogWriter() = default;
  LogWriter(int fd, uint64_t end, bool buffered) : fd_(fd), end_(end), buffered_(buffered) {}

  // Appends `length` bytes. In accelerated mode a full buffer is flushed
  // first, so a failure leaves nothing of this append behind either.
  Status Append(const uint8_t* data, size_t length);

  // Writes out what accelerated mode has gathered.
  Status Flush();

  Status Sync();

  bool HasPending() const { return !pending_.empty(); }
  uint64_t end() const { return end_ + pending_.size(); }

 private:
  Status WriteOut(const uint8_t* data, size_t length);

  int fd_ = -1;
  uint64_t end_ = 0;  // what the file holds
  bool buffered_ = false;
  std::vector<uint8_t> pending_;
};

// The status a failed write reports.
Status WriteFailureStatus(int error);

}  // namespace recordmanager
