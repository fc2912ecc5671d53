// Creating a file: an empty file is written aside and renamed into place,
// so replacing an existing file is all or nothing.
#include <fcntl.h>

#include <cerrno>

#include "platform/recordmanager/aside_file.h"
#include "platform/recordmanager/env.h"
#include "platform/recordmanager/file_format.h"
#include "platform/recordmanager/file_names.h"
#include "platform/recordmanager/record_manager.h"
#include "platform/recordmanager/schema.h"

namespace recordmanager {
namespace {

Status CreateFailureStatus(Status writeStatus) { return writeStatus == kDiskFull ? kDiskFull : kCreateIoError; }

// While we hold the old file's lock nobody can have it open, and nobody
// can open it until the new file (locked too) has taken its name.
Status LockExistingFile(const std::string& path, int& fd) {
  int error = CurrentEnv().Open(path, O_RDWR, 0, fd);
  if (error == ENOENT) {
    fd = -1;
    return kSuccess;
  }
  if (error != 0) return kCreateIoError;
  error = CurrentEnv().Lock(fd, true);
  if (error == 0) return kSuccess;
  CurrentEnv().Close(fd);
  fd = -1;
  return error == EWOULDBLOCK ? kFileLocked : kCreateIoError;
}

}  // namespace

Status CreateFile(const std::string& name, std::span<const uint8_t> creationSpec, bool replace) {
  Schema schema;
  Status status = ParseCreationSpec(creationSpec, schema);
  if (status != kSuccess) return status;
  if (name.empty()) return kInvalidFileName;

  std::string path;
  int oldFd = -1;
  if (ResolveExistingFile(name, path)) {
    if (!replace) return kCreateIoError;
    status = LockExistingFile(path, oldFd);
    if (status != kSuccess) return status;
  }
  std::vector<uint8_t> header = EncodeFileHeader(schema.creationSpec);
  AsideFile aside;
  status = aside.Begin(path);
  if (status == kSuccess) status = aside.Append(header.data(), header.size());
  if (status == kSuccess) status = aside.Commit();
  if (oldFd >= 0) CurrentEnv().Close(oldFd);
  return status == kSuccess ? kSuccess : CreateFailureStatus(status);
}

}  // namespace recordmanager
