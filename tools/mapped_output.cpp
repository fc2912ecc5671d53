#include "tools/mapped_output.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "recordmanager/mapping_guard.h"

namespace rmutil {
namespace {

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// A mapping that may be written needs a descriptor that may also read: the
// file that `fd` holds, opened again through the descriptor rather than by
// its name, which may by now stand for another file. -1 where it cannot be.
int OpenToReadAndWrite(int fd, const struct stat& file, bool& opened) {
  opened = false;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_APPEND) != 0) return -1;
  if ((flags & O_ACCMODE) == O_RDWR) return fd;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int again = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (again < 0) return -1;
  struct stat reopened;
  if (fstat(again, &reopened) != 0 || reopened.st_dev != file.st_dev || reopened.st_ino != file.st_ino) {
    close(again);
    return -1;
  }
  opened = true;
  return again;
}

// The disk space is taken now, so that a full disk is a failed call here
// rather than a bus error at some page of the mapping.
int Reserve(int fd, off_t offset, size_t length) {
  for (;;) {
    if (fallocate(fd, 0, offset, static_cast<off_t>(length)) == 0) return 0;
    if (errno == EINTR) continue;
    return errno == ENOSYS ? EOPNOTSUPP : errno;
  }
}

}  // namespace

MappedOutput::~MappedOutput() { Unmap(); }

MappedOutput::Outcome MappedOutput::Map(OutputFile& output, size_t length, const std::string& outputName) {
  const int fd = output.FlushedDescriptor();
  if (fd < 0) return Outcome::kFailed;
  struct stat file;
  if (length == 0 || fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return Outcome::kNotMappable;
  const off_t offset = lseek(fd, 0, SEEK_CUR);
  bool opened = false;
  const int readWrite = offset < 0 ? -1 : OpenToReadAndWrite(fd, file, opened);
  if (readWrite < 0) return Outcome::kNotMappable;
  const int error = Reserve(fd, offset, length);
  const off_t mapFrom = offset - static_cast<off_t>(static_cast<size_t>(offset) % PageSize());
  const size_t mappedLength = static_cast<size_t>(offset - mapFrom) + length;
  void* map =
      error != 0 ? MAP_FAILED : mmap(nullptr, mappedLength, PROT_READ | PROT_WRITE, MAP_SHARED, readWrite, mapFrom);
  if (opened) close(readWrite);
  if (error != 0 && error != EOPNOTSUPP) {
    output.Fail(error);
    return Outcome::kFailed;
  }
  if (map == MAP_FAILED) {
    // Gives back the length the reservation added, so that the bytes can
    // go out by write() as if nothing had happened.
    if (error == 0 && ftruncate(fd, file.st_size) != 0) {
      output.Fail(errno);
      return Outcome::kFailed;
    }
    return Outcome::kNotMappable;
  }
  base_ = static_cast<uint8_t*>(map);
  mappedLength_ = mappedLength;
  start_ = reinterpret_cast<char*>(base_) + (offset - mapFrom);
  fd_ = fd;
  end_ = offset + static_cast<off_t>(length);
  recordmanager::WatchMapping(base_, mappedLength_, outputName);
  return Outcome::kMapped;
}

void MappedOutput::Release(size_t from, size_t to) const {
  const size_t page = PageSize();
  const size_t head = static_cast<size_t>(start_ - reinterpret_cast<char*>(base_));
  const size_t first = (head + from + page - 1) / page * page;
  const size_t last = (head + to) / page * page;
  // Advice only: pages it leaves in place go at the unmapping.
  if (first < last) madvise(base_ + first, last - first, MADV_DONTNEED);
}

bool MappedOutput::Finish(OutputFile& output) {
  Unmap();
  if (lseek(fd_, end_, SEEK_SET) >= 0) return true;
  output.Fail(errno);
  return false;
}

void MappedOutput::Unmap() {
  if (base_ == nullptr) return;
  recordmanager::ForgetMapping(base_);
  munmap(base_, mappedLength_);
  base_ = nullptr;
  start_ = nullptr;
}

}  // namespace rmutil
