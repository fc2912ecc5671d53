// Opening a file: finding it by the name rule and the link rule, making
// sure it is a regular file; the registry of the process's images then
// locks it, makes sure the lock is on the file its name still names, and
// reads it or joins the image the process has of it.
#include <fcntl.h>

#include <cerrno>

#include "recordmanager/env.h"
#include "recordmanager/image_registry.h"
#include "recordmanager/link_rule.h"
#include "recordmanager/refusal_reason.h"

namespace recordmanager {
namespace {

// A compaction or a Create elsewhere can put a new file under the name
// between our open and our lock; each such race costs one more try.
constexpr int kOpenAttempts = 16;

Status OpenErrorStatus(const std::string& path, int error) {
  if (error == ENOENT || error == ELOOP) return kTryAgain;  // replaced since we looked
  if (error == EACCES || error == EPERM) return RefusePermission(path);
  if (error == EISDIR || error == ENXIO || error == ENODEV) return RefuseNotRegular(path);
  return kIoError;
}

// A file that may be read but not written (copied from read-only media)
// opens all the same in every mode; its first write gets 46.
Status OpenRegularFile(const std::string& path, bool readOnly, int& fd) {
  Env& env = CurrentEnv();
  const int safety = O_NOFOLLOW | O_NONBLOCK;
  int error = env.Open(path, (readOnly ? O_RDONLY : O_RDWR) | safety, 0, fd);
  if (!readOnly && (error == EACCES || error == EPERM || error == EROFS)) {
    error = env.Open(path, O_RDONLY | safety, 0, fd);
  }
  if (error != 0) return OpenErrorStatus(path, error);
  FileFacts facts;
  error = env.Facts(fd, facts);
  if (error == 0 && facts.regular) return kSuccess;
  env.Close(fd);
  return error == 0 ? RefuseNotRegular(path) : kIoError;
}

}  // namespace

Status OpenFile(const std::string& name, int openMode, std::unique_ptr<RecordFile>& file, const OpenOptions& options) {
  if (openMode != kOpenNormal && openMode != kOpenAccelerated && openMode != kOpenReadOnly) {
    return kInvalidOperation;
  }
  if (name.empty()) return kInvalidFileName;
  NoteRefusal("");
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    std::string path;
    Status status = FindRecordFile(name, path);
    if (status != kSuccess) return status;
    int fd = -1;
    // Opened for writing where the file allows it, whatever the mode: the
    // process's handles on the file share this descriptor, and a later
    // one may write.
    status = OpenRegularFile(path, false, fd);
    if (status == kSuccess) status = OpenHandle(path, fd, openMode, options, file);
    if (status != kTryAgain) return status;
  }
  return kFileLocked;
}

}  // namespace recordmanager

namespace recordmanager {

bool StillNamedBy(const RecordFile& file, const std::string& name) {
  std::string path;
  FileIdentity named;
  uint64_t device = 0, inode = 0;
  bool found = file.Identity(device, inode) && FindRecordFile(name, path) == kSuccess;
  NoteRefusal("");
  return found && CurrentEnv().PathIdentity(path, named) == 0 && named == FileIdentity{device, inode};
}

}  // namespace recordmanager
