// A file written beside its final name and renamed over it only once it is
// whole and synced, so a reader of that name sees the old file or the new
// one, never a part of either.
//
// The aside file is created exclusively, without following links, under a
// name nobody can guess, readable by its creator alone until it takes its
// final name: a name planted in a directory others may write leads
// nowhere. One left behind by a killed program is cleared by the next
// aside file begun in that directory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "recordmanager/env.h"
#include "recordmanager/status.h"

namespace recordmanager {

class AsideFile {
 public:
  AsideFile() = default;
  ~AsideFile() { Abandon(); }
  AsideFile(const AsideFile&) = delete;
  AsideFile& operator=(const AsideFile&) = delete;

  // Creates the aside file for `path` and locks it exclusively. When it
  // replaces a file, `replacedFd` is open on that file, whose owner, group
  // and permissions it takes; -1 for a new file, which gets the creator's
  // and the umask's. `given`, when set, is taken instead of either.
  //
  // A directory that may not be written gets kReadOnlyWrite, one that is
  // not there kFileNotFound: the operator has a directory to fix, not a
  // disk.
  Status Begin(const std::string& path, int replacedFd, const std::optional<FileOwnership>& given = std::nullopt);
  Status Append(const uint8_t* data, size_t length);
  // Syncs it, gives it its owner, group and permissions through its
  // descriptor, and renames it over `path`. The file stays open and locked;
  // TakeDescriptor hands it over, otherwise it is closed with this object.
  Status Commit();
  int TakeDescriptor();
  int descriptor() const { return fd_; }
  // False when the directory could not be synced after the rename: the new
  // file may lose its name to a power cut until a later sync of it works.
  bool NameDurable() const { return nameDurable_; }
  uint64_t size() const { return size_; }

 private:
  void Abandon();

  std::string path_;
  std::string asidePath_;
  int fd_ = -1;
  uint64_t size_ = 0;
  FileOwnership ownership_;
  bool committed_ = false;
  bool nameDurable_ = false;
};

// Clears what killed programs left beside `path`, then creates a fresh
// aside file for it (exclusively, without following links, mode 0600, under
// a name nobody can guess) and locks it: `asidePath` names it and `fd` is
// open on it. 0, or the errno of what failed. For a writer that needs the
// descriptor itself (rmutil save maps it); AsideFile uses it too.
int CreateLockedAsideFile(const std::string& path, std::string& asidePath, int& fd);

// True for a name AsideFile gives its files.
bool IsAsideFileName(const std::string& name);

}  // namespace recordmanager
