#include "tools/aside_output.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "recordmanager/aside_file.h"
#include "recordmanager/file_names.h"
#include "tools/output_file.h"

namespace rmutil {
namespace {

using recordmanager::CurrentEnv;
using recordmanager::Env;

mode_t CreationPermissions() {
  mode_t mask = umask(077);
  umask(mask);
  return 0666 & ~mask;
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
  int error = recordmanager::CreateLockedAsideFile(path_, asidePath_, fd_);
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
