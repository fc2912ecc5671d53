#include "tools/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "recordmanager/link_rule.h"
#include "tools/output_file.h"
#include "tools/status_names.h"

namespace rmutil {
namespace {

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

bool RefuseNotRegular(const std::string& path, mode_t mode) {
  std::string line = path + " is " + KindOf(mode) + ", not a regular file";
  // A pipe or a device takes what the shell opens for it.
  if (!S_ISDIR(mode)) line += "; to write to a pipe or a device, save to standard output";
  ReportError(line);
  return false;
}

// The entry at `path` as it is now, looked at through a descriptor that
// can only look: an open for writing would wait for a FIFO's reader, or
// wake a device.
bool LookAtTarget(const std::string& outputName, const recordmanager::RecordFile& saved, const std::string& savedName,
                  OutputTarget& target, const struct stat& entry) {
  if (S_ISLNK(entry.st_mode)) {
    ReportError(target.path + " became a link while save looked at it; not followed");
    return false;
  }
  if (!S_ISREG(entry.st_mode)) return RefuseNotRegular(target.path, entry.st_mode);
  uint64_t device = 0, inode = 0;
  if (!saved.Identity(device, inode)) {
    ReportError(DescribeErrno(savedName, errno));
    return false;
  }
  if (entry.st_dev == device && entry.st_ino == inode) {
    ReportError(outputName + " is " + savedName + " itself; save it to another file");
    return false;
  }
  // Whoever may write the directory may replace the file in it; a file
  // made read-only is still kept from a save by mistake, as it always was.
  if (faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) {
    ReportError(DescribeErrno(outputName, EACCES));
    return false;
  }
  target.replacing = true;
  target.ownership =
      recordmanager::FileOwnership{static_cast<mode_t>(entry.st_mode & 07777), entry.st_uid, entry.st_gid};
  return true;
}

}  // namespace

bool FindOutputTarget(const std::string& outputName, const recordmanager::RecordFile& saved,
                      const std::string& savedName, OutputTarget& target) {
  target = OutputTarget{};
  recordmanager::Status status = recordmanager::FollowPermittedLinks(outputName, target.path);
  if (status != recordmanager::kSuccess) {
    std::string reason = recordmanager::TakeRefusalReason();
    ReportError(reason.empty() ? outputName + ": " + DescribeStatus(status) : reason);
    return false;
  }
  const int fd = open(target.path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && target.path != outputName) {
    ReportError(outputName + " is a link to a missing file; no file is made where it points");
    return false;
  }
  if (fd < 0 && errno == ENOENT) return true;
  if (fd < 0) {
    ReportError(DescribeErrno(outputName, errno));
    return false;
  }
  struct stat entry;
  const bool looked = fstat(fd, &entry) == 0;
  const int error = errno;
  close(fd);
  if (!looked) {
    ReportError(DescribeErrno(outputName, error));
    return false;
  }
  return LookAtTarget(outputName, saved, savedName, target, entry);
}

}  // namespace rmutil
