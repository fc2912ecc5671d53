#include "recordmanager/aside_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "recordmanager/file_names.h"
#include "recordmanager/log_writer.h"

namespace recordmanager {
namespace {

// Short and fixed in length, so that any name the file system takes can
// have an aside file beside it.
constexpr char kAsidePrefix[] = ".rm-aside-";
constexpr int kNameAttempts = 8;

std::string RandomHex() {
  uint8_t bytes[8] = {};
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

std::string WithDirectory(const std::string& directory, const std::string& name) {
  return directory == "." ? name : (directory == "/" ? "/" + name : directory + "/" + name);
}

mode_t CreationPermissions() {
  mode_t mask = ::umask(077);
  ::umask(mask);
  return 0666 & ~mask;
}

Status CreationFailureStatus(int error) {
  if (error == EACCES || error == EPERM || error == EROFS) return kReadOnlyWrite;
  if (error == ENOENT || error == ENOTDIR) return kFileNotFound;
  return WriteFailureStatus(error);
}

bool ProcessRuns(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// An aside file is locked from the moment it is created to the moment it
// takes its final name; one whose process is gone and whose lock is free
// was left by a kill.
void RemoveIfAbandoned(const std::string& path, const std::string& name) {
  pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + sizeof kAsidePrefix - 1));
  if (ProcessRuns(pid)) return;
  Env& env = CurrentEnv();
  int fd = -1;
  if (env.Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, fd) != 0) return;
  FileFacts facts;
  if (env.Facts(fd, facts) == 0 && facts.regular && facts.ownership.owner == ::geteuid() &&
      env.LockByte(fd, kOpenLockByte, false, false) == 0) {
    env.Remove(path);
  }
  env.Close(fd);
}

void ClearAbandonedAsideFiles(const std::string& directory) {
  std::vector<std::string> names;
  if (CurrentEnv().ListDirectory(directory, names) != 0) return;
  for (const std::string& name : names) {
    if (IsAsideFileName(name)) RemoveIfAbandoned(WithDirectory(directory, name), name);
  }
}

}  // namespace

bool IsAsideFileName(const std::string& name) { return name.rfind(kAsidePrefix, 0) == 0; }

Status AsideFile::Begin(const std::string& path, int replacedFd, const std::optional<FileOwnership>& given) {
  path_ = path;
  ownership_ = FileOwnership{CreationPermissions(), static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
  if (given) {
    ownership_ = *given;
  } else if (replacedFd >= 0) {
    FileFacts facts;
    int error = CurrentEnv().Facts(replacedFd, facts);
    if (error != 0) return WriteFailureStatus(error);
    ownership_ = facts.ownership;
  }
  int error = CreateLockedAsideFile(path, asidePath_, fd_);
  if (error == 0) return kSuccess;
  return error == EWOULDBLOCK ? kIoError : CreationFailureStatus(error);
}

int CreateLockedAsideFile(const std::string& path, std::string& asidePath, int& fd) {
  const std::string directory = DirectoryOf(path);
  ClearAbandonedAsideFiles(directory);
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    asidePath = WithDirectory(directory, kAsidePrefix + std::to_string(::getpid()) + "-" + RandomHex());
    error = CurrentEnv().Open(asidePath, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, fd);
  }
  if (error == 0) error = CurrentEnv().LockByte(fd, kOpenLockByte, true, false);
  if (error == 0) return 0;
  if (fd >= 0) {
    CurrentEnv().Close(fd);
    CurrentEnv().Remove(asidePath);
  }
  fd = -1;
  asidePath.clear();
  return error;
}

Status AsideFile::Append(const uint8_t* data, size_t length) {
  int error = CurrentEnv().WriteAt(fd_, data, length, size_);
  if (error != 0) return WriteFailureStatus(error);
  size_ += length;
  return kSuccess;
}

Status AsideFile::Commit() {
  int error = CurrentEnv().Sync(fd_);
  // Private while it was being written; the name it takes now gives it
  // the owner and permissions its readers expect.
  if (error == 0) error = CurrentEnv().SetOwnership(fd_, ownership_);
  if (error == 0) error = CurrentEnv().Rename(asidePath_, path_);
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
