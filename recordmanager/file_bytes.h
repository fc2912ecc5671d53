// The bytes of a whole file as an open sees them. A big file is mapped
// private: its pages come straight from the page cache, with no fresh
// memory to clear and no copy, and a store into one (an Update rewriting a
// record in place) lands in a copy of that page, never in the file; the
// file is only ever written through the log writer. Where mapping is
// refused, and for a file too small to be worth a mapping, the bytes are
// read into memory instead.
//
// A mapping must not be read in a page that lies wholly past the file's
// end: after cutting a torn end off, only the bytes below the new end are
// looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "recordmanager/large_buffer.h"

namespace recordmanager {

class FileBytes {
 public:
  FileBytes() = default;
  ~FileBytes() { Release(); }
  FileBytes(FileBytes&& other) noexcept { *this = std::move(other); }
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // Maps the first `size` bytes of `fd` when they are at least `mapFrom`,
  // else reads them. Returns an errno value; EIO when the file holds fewer
  // bytes than that.
  int Load(int fd, size_t size, size_t mapFrom);

  uint8_t* data() const { return mapping_ != nullptr ? mapping_ : buffer_.get(); }
  size_t size() const { return size_; }
  bool mapped() const { return mapping_ != nullptr; }

 private:
  int Read(int fd, size_t size);
  void Release();

  Buffer buffer_;
  uint8_t* mapping_ = nullptr;
  size_t size_ = 0;
};

}  // namespace recordmanager
