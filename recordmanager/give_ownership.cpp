// A file made from another (a recovered copy, a rebuilt mail index) takes
// the other's owner and permissions.
#include <fcntl.h>

#include <cerrno>

#include "recordmanager/env.h"
#include "recordmanager/link_rule.h"
#include "recordmanager/record_manager.h"

namespace recordmanager {
namespace {

Status OpenToLookAt(const std::string& name, int& fd) {
  std::string path;
  Status status = FindRecordFile(name, path);
  if (status != kSuccess) return status;
  int error = CurrentEnv().Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0, fd);
  if (error == 0) return kSuccess;
  fd = -1;
  return error == EACCES ? RefusePermission(path) : kIoError;
}

}  // namespace

Status GiveOwnershipOf(const std::string& model, const std::string& name) {
  int modelFd = -1, fd = -1;
  Status status = OpenToLookAt(model, modelFd);
  if (status == kSuccess) status = OpenToLookAt(name, fd);
  FileFacts facts;
  if (status == kSuccess && CurrentEnv().Facts(modelFd, facts) != 0) status = kIoError;
  if (status == kSuccess && CurrentEnv().SetOwnership(fd, facts.ownership) != 0) status = kReadOnlyWrite;
  if (modelFd >= 0) CurrentEnv().Close(modelFd);
  if (fd >= 0) CurrentEnv().Close(fd);
  return status;
}

}  // namespace recordmanager
