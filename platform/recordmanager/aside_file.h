// A file written beside its final name and renamed over it only once it is
// whole and synced, so a reader of that name sees the old file or the new
// one, never a part of either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/recordmanager/status.h"

namespace recordmanager {

class AsideFile {
 public:
  AsideFile() = default;
  ~AsideFile() { Abandon(); }
  AsideFile(const AsideFile&) = delete;
  AsideFile& operator=(const AsideFile&) = delete;

  // Creates the aside file for `path` and locks it exclusively. It has the
  // owner, group and permissions of the file at `path`, if there is one.
  Status Begin(const std::string& path);
  Status Append(const uint8_t* data, size_t length);
  // Syncs it and renames it over `path`. The file stays open and locked;
  // TakeDescriptor hands it over, otherwise it is closed with this object.
  Status Commit();
  int TakeDescriptor();
  // False when the directory could not be synced after the rename: the new
  // file may lose its name to a power cut until a later sync of it works.
  bool NameDurable() const { return nameDurable_; }
  uint64_t size() const { return size_; }

 private:
  Status KeepOwnershipOf(const std::string& path);
  void Abandon();

  std::string path_;
  std::string asidePath_;
  int fd_ = -1;
  uint64_t size_ = 0;
  bool committed_ = false;
  bool nameDurable_ = false;
};

}  // namespace recordmanager
