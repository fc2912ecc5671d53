/*
 * Turns a name or path into the file it finally stands for, taking links one at a time so that
 * ownership is checked at every hop. FindRecordFile passes the path from the name lookup through
 * FollowPermittedLinks, then looks at the end reached once more, because the walk also succeeds
 * when nothing exists there.
 */
#include "recordmanager/link_rule.h"

#include <unistd.h>

#include <cerrno>

#include "recordmanager/env.h"
#include "recordmanager/file_names.h"
#include "recordmanager/refusal_reason.h"

namespace recordmanager {
namespace {

// As many as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// With root running, a link of uid 1000 passes in a directory of uid 1000 but not in one owned by
// root. A directory that cannot be looked up counts as a refusal.
bool LinkPermitted(const std::string& link, uid_t linkOwner) {
  if (linkOwner == ::geteuid()) return true;
  EntryFacts directory;
  return CurrentEnv().Entry(DirectoryOf(link), true, directory) == 0 && directory.owner == linkOwner;
}

// Relative contents start from the link's own directory, not the working directory: "/data/a/link"
// holding "../b" gives "/data/a/../b".
std::string LinkDestination(const std::string& link, const std::string& contents) {
  if (!contents.empty() && contents[0] == '/') return contents;
  size_t slash = link.rfind('/');
  return slash == std::string::npos ? contents : link.substr(0, slash + 1) + contents;
}

}  // namespace

Status FollowPermittedLinks(const std::string& path, std::string& target) {
  target = path;
  // The bound is inclusive: after 40 links one more pass must find something other than a link.
  // This also ends links that form a circle.
  for (int followed = 0; followed <= kMaxLinks; ++followed) {
    EntryFacts entry;
    int error = CurrentEnv().Entry(target, false, entry);
    if (error == ENOENT || error == ENOTDIR) return kSuccess;
    if (error == EACCES) return RefusePermission(target);
    if (error != 0) return kIoError;
    if (entry.kind != EntryKind::kLink) return kSuccess;
    if (!LinkPermitted(target, entry.owner)) {
      NoteRefusal(target + " is a link owned by another user (uid " + std::to_string(entry.owner) + "); not followed");
      return kInvalidFileName;
    }
    std::string contents;
    if (CurrentEnv().ReadLink(target, contents) != 0) return kIoError;
    target = LinkDestination(target, contents);
  }
  NoteRefusal(path + ": too many levels of links");
  return kInvalidFileName;
}

Status RefuseNotRegular(const std::string& path) {
  NoteRefusal(path + " is not a regular file");
  return kNotRecordManagerFile;
}

Status RefusePermission(const std::string& path) {
  NoteRefusal(path + ": permission denied");
  return kReadOnlyWrite;
}

Status FindRecordFile(const std::string& name, std::string& path) {
  NameLookup lookup = LookUpFileName(name);
  if (lookup.match == NameMatch::kSeveral) {
    NoteRefusal(DescribeSeveralSpellings(name, lookup));
    return kInvalidFileName;
  }
  if (!lookup.found()) return kFileNotFound;
  Status status = FollowPermittedLinks(lookup.path, path);
  if (status != kSuccess) return status;
  // A link that leads nowhere names no file.
  EntryFacts entry;
  int error = CurrentEnv().Entry(path, false, entry);
  if (error == ENOENT || error == ENOTDIR) return kFileNotFound;
  if (error == EACCES) return RefusePermission(path);
  if (error != 0) return kIoError;
  // A FIFO would block the open, a device might act on it.
  if (entry.kind != EntryKind::kRegular) return RefuseNotRegular(path);
  return kSuccess;
}

}  // namespace recordmanager
