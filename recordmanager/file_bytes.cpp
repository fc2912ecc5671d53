/*
 * Fills a buffer or a private mapping from a file's first bytes, holding one of the two at a time:
 * Load drops the old bytes, tries the mapping, and falls back to a read.
 */
#include "recordmanager/file_bytes.h"

#include <cerrno>
#include <utility>

#include "recordmanager/env.h"

namespace recordmanager {
FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this == &other) return *this;
  Release();
  buffer_ = std::move(other.buffer_);
  // Clearing the source keeps its destructor from unmapping pages that now belong here.
  mapping_ = std::exchange(other.mapping_, nullptr);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

void FileBytes::Release() {
  if (mapping_ != nullptr) CurrentEnv().Unmap(mapping_, size_);
  mapping_ = nullptr;
  buffer_.reset();
  size_ = 0;
}

int FileBytes::Load(int fd, size_t size, size_t mapFrom) {
  Release();
  uint8_t* mapping = nullptr;
  if (size > 0 && size >= mapFrom && CurrentEnv().MapPrivate(fd, size, mapping) == 0) {
    mapping_ = mapping;
    size_ = size;
    return 0;
  }
  return Read(fd, size);
}

// Left uninitialised: every byte is read into it at once.
int FileBytes::Read(int fd, size_t size) {
  Buffer buffer = AllocateBuffer(size);
  if (!buffer) return ENOMEM;
  size_t done = 0;
  int error = CurrentEnv().ReadAt(fd, buffer.get(), size, 0, done);
  if (error != 0) return error;
  if (done != size) return EIO;
  // Taken over only after a full read, so a failed Load leaves the object empty.
  buffer_ = std::move(buffer);
  size_ = size;
  return 0;
}

}  // namespace recordmanager
