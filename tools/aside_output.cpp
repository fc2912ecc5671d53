#include "tools/aside_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "recordmanager/aside_file.h"
#include "recordmanager/file_names.h"
#include "tools/output_file.h"

namespace rmutil {
namespace {

using recordmanager::CurrentEnv;
using recordmanager::Env;

// The record manager's prefix: recordmanager::IsAsideFileName knows these
// names, and the files under them are cleared by the same rule.
constexpr char kAsidePrefix[] = ".rm-aside-";
constexpr int kNameAttempts = 8;

std::string RandomHex() {
  uint8_t bytes[8] = {};
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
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
  mode_t mask = umask(077);
  umask(mask);
  return 0666 & ~mask;
}

bool ProcessRuns(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// An aside file is locked from its creation to its rename; one of ours
// whose process is gone and whose lock is free was left by a kill.
void RemoveIfAbandoned(const std::string& path, const std::string& name) {
  pid_t pid = static_cast<pid_t>(std::atol(name.c_str() + sizeof kAsidePrefix - 1));
  if (ProcessRuns(pid)) return;
  Env& env = CurrentEnv();
  int fd = -1;
  if (env.Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, fd) != 0) return;
  recordmanager::FileFacts facts;
  if (env.Facts(fd, facts) == 0 && facts.regular && facts.ownership.owner == geteuid() &&
      env.LockByte(fd, recordmanager::kOpenLockByte, false, false) == 0) {
    env.Remove(path);
  }
  env.Close(fd);
}

void ClearAbandonedAsideFiles(const std::string& directory) {
  std::vector<std::string> names;
  if (CurrentEnv().ListDirectory(directory, names) != 0) return;
  for (const std::string& name : names) {
    if (recordmanager::IsAsideFileName(name)) RemoveIfAbandoned(WithDirectory(directory, name), name);
  }
}

// 0 with the file created and `fd` open on it; otherwise the errno.
int CreateUnderFreshName(const std::string& directory, std::string& asidePath, int& fd) {
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    asidePath = WithDirectory(directory, kAsidePrefix + std::to_string(getpid()) + "-" + RandomHex());
    error = CurrentEnv().Open(asidePath, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, fd);
  }
  if (error == 0) return 0;
  fd = -1;
  asidePath.clear();
  return error;
}

}  // namespace

bool AsideOutput::Begin(const OutputTarget& target, const std::string& outputName) {
  outputName_ = outputName;
  path_ = target.path;
  replacing_ = target.replacing;
  ownership_ = target.ownership;
  if (!target.replacing) {
    ownership_ = recordmanager::FileOwnership{CreationPermissions(), static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
  }
  const std::string directory = recordmanager::DirectoryOf(path_);
  ClearAbandonedAsideFiles(directory);
  int error = CreateUnderFreshName(directory, asidePath_, fd_);
  if (error == 0) error = CurrentEnv().LockByte(fd_, recordmanager::kOpenLockByte, true, false);
  if (error == 0) return true;
  ReportError(outputName + ": cannot create a file in " + directory + ": " + std::strerror(error));
  Abandon();
  return false;
}

bool AsideOutput::Commit() {
  Env& env = CurrentEnv();
  // A file replaced is on the disk before its name goes to the new one, so
  // that a power cut leaves the old bytes or the new, never a part; a new
  // name loses nothing, and goes to the disk as any file written does.
  int error = replacing_ ? env.Sync(fd_) : 0;
  // Private while it was written; the name it takes now gives it the
  // owner and mode the name's readers had.
  if (error == 0) error = env.SetOwnership(fd_, ownership_);
  if (error == 0) error = env.Rename(asidePath_, path_);
  if (error != 0) {
    ReportError(DescribeErrno(outputName_, error));
    Abandon();
    return false;
  }
  committed_ = true;
  // The rename is done; a directory that cannot be synced only leaves the
  // new name less sure to outlive a power cut.
  env.SyncDirectory(recordmanager::DirectoryOf(path_));
  Abandon();
  return true;
}

void AsideOutput::Abandon() {
  if (fd_ >= 0) {
    CurrentEnv().Close(fd_);
    fd_ = -1;
  }
  if (!committed_ && !asidePath_.empty()) CurrentEnv().Remove(asidePath_);
  asidePath_.clear();
}

}  // namespace rmutil
