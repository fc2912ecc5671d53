/*
 * Writes land at end_, which advances only after success. Buffered appends gather in pending_
 * until Flush or the limit sends them through WriteOut; Sync covers only what was written, so
 * Flush must come first.
 */
#include "platform/recordmanager/log_writer.h"

#include <cerrno>

#include "platform/recordmanager/env.h"

namespace recordmanager {
namespace {

constexpr size_t kPendingLimit = 4 << 20;

}  // namespace

Status WriteFailureStatus(int error) { return error == ENOSPC || error == EDQUOT ? kDiskFull : kIoError; }

Status LogWriter::WriteOut(const uint8_t* data, size_t length) {
  int error = CurrentEnv().WriteAt(fd_, data, length, end_);
  if (error != 0) {
    // A short write may have left part of the image; the file must not keep it.
    CurrentEnv().Truncate(fd_, end_);
    return WriteFailureStatus(error);
  }
  end_ += length;
  return kSuccess;
}

Status LogWriter::Append(const uint8_t* data, size_t length) {
  if (!buffered_) return WriteOut(data, length);
  // An append larger than the limit is still gathered whole, once earlier bytes are flushed.
  if (pending_.size() + length > kPendingLimit) {
    Status status = Flush();
    if (status != kSuccess) return status;
  }
  pending_.insert(pending_.end(), data, data + length);
  return kSuccess;
}

Status LogWriter::Flush() {
  if (pending_.empty()) return kSuccess;
  Status status = WriteOut(pending_.data(), pending_.size());
  // On failure the bytes stay pending, so another Flush retries them at the same end_.
  if (status == kSuccess) pending_.clear();
  return status;
}

Status LogWriter::Sync() {
  int error = CurrentEnv().Sync(fd_);
  return error == 0 ? kSuccess : WriteFailureStatus(error);
}

}  // namespace recordmanager
