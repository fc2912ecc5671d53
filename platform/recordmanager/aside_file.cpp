#include "platform/recordmanager/aside_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/recordmanager/env.h"
#include "platform/recordmanager/file_names.h"
#include "platform/recordmanager/log_writer.h"

namespace recordmanager {

Status AsideFile::Begin(const std::string& path) {
  path_ = path;
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  asidePath_ = prefix + "." + base + ".aside-" + std::to_string(::getpid());
  int error = CurrentEnv().Open(asidePath_, O_RDWR | O_CREAT | O_TRUNC, 0644, fd_);
  if (error != 0) {
    fd_ = -1;
    return WriteFailureStatus(error);
  }
  error = CurrentEnv().Lock(fd_, true);
  if (error != 0) return kIoError;
  return KeepOwnershipOf(path);
}

// The file that is replaced may have been kept from other users' eyes, or
// belong to the account the system runs under: its replacement must not
// come out readable by all, or owned by whoever ran the rewrite.
Status AsideFile::KeepOwnershipOf(const std::string& path) {
  FileOwnership ownership;
  int error = CurrentEnv().PathOwnership(path, ownership);
  if (error == ENOENT) return kSuccess;
  if (error == 0) error = CurrentEnv().SetOwnership(fd_, ownership);
  return error == 0 ? kSuccess : WriteFailureStatus(error);
}

Status AsideFile::Append(const uint8_t* data, size_t length) {
  int error = CurrentEnv().WriteAt(fd_, data, length, size_);
  if (error != 0) return WriteFailureStatus(error);
  size_ += length;
  return kSuccess;
}

Status AsideFile::Commit() {
  int error = CurrentEnv().Sync(fd_);
  if (error != 0) return WriteFailureStatus(error);
  error = CurrentEnv().Rename(asidePath_, path_);
  if (error != 0) return WriteFailureStatus(error);
  committed_ = true;
  // The rename is done; a directory that cannot be synced only weakens
  // durability of the new name against a power cut.
  nameDurable_ = CurrentEnv().SyncDirectory(DirectoryOf(path_)) == 0;
  return kSuccess;
}

int AsideFile::TakeDescriptor() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void AsideFile::Abandon() {
  if (fd_ >= 0) {
    CurrentEnv().Close(fd_);
    fd_ = -1;
  }
  if (!committed_ && !asidePath_.empty()) CurrentEnv().Remove(asidePath_);
  asidePath_.clear();
}

}  // namespace recordmanager
