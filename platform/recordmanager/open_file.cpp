// Opening a file: finding it, locking it, and making sure the lock is on
// the file its name still names.
#include <fcntl.h>

#include <cerrno>

#include "platform/recordmanager/env.h"
#include "platform/recordmanager/file_names.h"
#include "platform/recordmanager/record_file.h"

namespace recordmanager {
namespace {

// A compaction or a Create elsewhere can put a new file under the name
// between our open and our lock; each such race costs one more try.
constexpr int kOpenAttempts = 16;

Status OpenErrorStatus(int error) {
  if (error == ENOENT || error == EISDIR || error == ENOTDIR) return kFileNotFound;
  return kIoError;
}

}  // namespace

Status OpenFile(const std::string& name, int openMode, std::unique_ptr<RecordFile>& file) {
  if (openMode != kOpenNormal && openMode != kOpenAccelerated && openMode != kOpenReadOnly) {
    return kInvalidOperation;
  }
  if (name.empty()) return kInvalidFileName;
  Env& env = CurrentEnv();
  bool readOnly = openMode == kOpenReadOnly;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    std::string path;
    if (!ResolveExistingFile(name, path)) return kFileNotFound;
    int fd = -1;
    int error = env.Open(path, readOnly ? O_RDONLY : O_RDWR, 0, fd);
    if (error == ENOENT) continue;
    if (error != 0) return OpenErrorStatus(error);
    error = env.Lock(fd, !readOnly);
    if (error != 0) {
      env.Close(fd);
      return error == EWOULDBLOCK ? kFileLocked : kIoError;
    }
    FileIdentity opened, named;
    if (env.Identity(fd, opened) == 0 && env.PathIdentity(path, named) == 0 && opened == named) {
      return RecordFileImpl::Load(path, fd, openMode, file);
    }
    env.Close(fd);
  }
  return kFileLocked;
}

}  // namespace recordmanager
