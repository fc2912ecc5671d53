// Creating a file: an empty file is written aside and renamed into place,
// so replacing an existing file is all or nothing.
#include <fcntl.h>

#include <cerrno>

#include "recordmanager/aside_file.h"
#include "recordmanager/created_files.h"
#include "recordmanager/env.h"
#include "recordmanager/file_format.h"
#include "recordmanager/file_names.h"
#include "recordmanager/link_rule.h"
#include "recordmanager/record_manager.h"
#include "recordmanager/refusal_reason.h"
#include "recordmanager/schema.h"

namespace recordmanager {
namespace {

// A full disk, a directory that may not be written and one that is not
// there each tell the operator what to fix; anything else is an I/O error.
Status CreateFailureStatus(Status writeStatus) {
  if (writeStatus == kDiskFull || writeStatus == kReadOnlyWrite || writeStatus == kFileNotFound) return writeStatus;
  return kCreateIoError;
}

// Made to be told apart later from whatever else the name may stand for.
void RememberWhatWasMade(const std::string& path, const AsideFile& aside) {
  FileIdentity identity;
  if (CurrentEnv().Identity(aside.descriptor(), identity) == 0) RememberCreatedFile(path, identity);
}

// While we hold the old file's lock nobody can have it open, and nobody
// can open it until the new file (locked too) has taken its name.
Status LockExistingFile(const std::string& path, int& fd) {
  Env& env = CurrentEnv();
  int error = env.Open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK, 0, fd);
  if (error != 0) {
    fd = -1;
    if (error == EACCES || error == EPERM || error == EROFS) {
      NoteRefusal(path + ": permission denied");
      return kReadOnlyWrite;
    }
    return kCreateIoError;
  }
  FileFacts facts;
  error = env.Facts(fd, facts);
  if (error == 0 && !facts.regular) error = EINVAL;
  if (error == 0) error = env.LockByte(fd, kOpenLockByte, true, false);
  if (error == 0) return kSuccess;
  env.Close(fd);
  fd = -1;
  return error == EWOULDBLOCK ? kFileLocked : kCreateIoError;
}

// The file an existing name stands for, which the new file replaces: the
// target of a link the link rule lets us follow.
Status FindFileToReplace(const std::string& name, std::string& path) {
  Status status = FollowPermittedLinks(name, path);
  if (status != kSuccess) return status;
  EntryFacts entry;
  int error = CurrentEnv().Entry(path, false, entry);
  if (error == ENOENT || error == ENOTDIR) {
    NoteRefusal(name + " is a link to a missing file; no file is made where it points");
    return kInvalidFileName;
  }
  if (error != 0) return kCreateIoError;
  if (entry.kind != EntryKind::kRegular) {
    NoteRefusal(path + " is not a regular file");
    return kNotRecordManagerFile;
  }
  return kSuccess;
}

}  // namespace

Status CreateFile(const std::string& name, std::span<const uint8_t> creationSpec, const CreateOptions& options) {
  Schema schema;
  Status status = ParseCreationSpec(creationSpec, schema);
  if (status != kSuccess) return status;
  if (name.empty()) return kInvalidFileName;
  NoteRefusal("");

  NameLookup lookup = LookUpFileName(name);
  if (lookup.match == NameMatch::kSeveral) {
    NoteRefusal(DescribeSeveralSpellings(name, lookup));
    return kInvalidFileName;
  }
  std::string path = lookup.path;
  int oldFd = -1;
  if (lookup.found()) {
    if (!options.replace) return kCreateIoError;
    status = FindFileToReplace(lookup.path, path);
    if (status == kSuccess) status = LockExistingFile(path, oldFd);
    if (status != kSuccess) return status;
  }
  std::vector<uint8_t> header = EncodeFileHeader(schema.creationSpec);
  AsideFile aside;
  status = aside.Begin(path, oldFd, options.ownership);
  if (status == kSuccess) status = aside.Append(header.data(), header.size());
  if (status == kSuccess) status = aside.Commit();
  if (status == kSuccess) RememberWhatWasMade(path, aside);
  if (oldFd >= 0) CurrentEnv().Close(oldFd);
  return status == kSuccess ? kSuccess : CreateFailureStatus(status);
}

}  // namespace recordmanager
