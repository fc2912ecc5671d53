#include "recordmanager/image_registry.h"

#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "recordmanager/record_file.h"

namespace recordmanager {
namespace {

struct Registry {
  // Opens and last Closes of every file go one at a time: an image is
  // never read while another of the same file is being closed.
  std::mutex lock;
  std::map<std::pair<uint64_t, uint64_t>, std::shared_ptr<FileImage>> images;
  // The process the images are of. A child of fork() has copies of its
  // parent's, whose descriptors and locks are the parent's own: it opens
  // its files afresh, and leaves the copies alone.
  pid_t owner = 0;
};

Registry& TheRegistry() {
  // Never destroyed: a handle may outlive the statics of its program.
  static auto* registry = new Registry();
  return *registry;
}

bool NameStillNames(const std::string& path, const FileIdentity& identity) {
  FileIdentity named;
  return CurrentEnv().PathIdentity(path, named) == 0 && named == identity;
}

// Another open holds the file alone, or is rewriting it as it closes; in
// the second case the name soon names the rewritten file, and the open
// looks it up again once the rewrite is done.
Status RefusedOpenLock(int fd) {
  Env& env = CurrentEnv();
  if (env.LockByte(fd, kRewriteLockByte, false, false) == 0) {
    env.UnlockByte(fd, kRewriteLockByte);
    return kFileLocked;
  }
  env.LockByte(fd, kRewriteLockByte, false, true);
  return kTryAgain;
}

Status Join(const std::shared_ptr<FileImage>& image, int openMode, const OpenOptions& options,
            std::unique_ptr<RecordFile>& file) {
  if (openMode == kOpenAccelerated || options.alone || image->alone()) return kFileLocked;
  // Damage is for a read-only open to deal with, as if it read the file itself.
  if (openMode != kOpenReadOnly && image->writable() && image->damaged()) return kIoError;
  ++image->handles;
  file = std::make_unique<RecordFileImpl>(image, openMode);
  return kSuccess;
}

Status Read(const std::string& path, int fd, const FileIdentity& identity, int openMode, const OpenOptions& options,
            std::unique_ptr<RecordFile>& file) {
  Env& env = CurrentEnv();
  const bool alone = openMode == kOpenAccelerated || options.alone;
  FileFacts facts;
  // A descriptor that may not write cannot take an exclusive lock; nor
  // can it write, so sharing the file costs nobody anything.
  const bool exclusive = alone && env.Facts(fd, facts) == 0 && facts.writable;
  int error = env.LockByte(fd, kOpenLockByte, exclusive, false);
  Status status = kSuccess;
  if (error == EWOULDBLOCK) {
    status = RefusedOpenLock(fd);
  } else if (error != 0) {
    status = kIoError;
  } else if (!NameStillNames(path, identity)) {
    status = kTryAgain;
  }
  if (status != kSuccess) {
    env.Close(fd);
    return status;
  }
  std::unique_ptr<FileImage> loaded;
  status = FileImage::Load(path, fd, openMode, alone, options, loaded);
  if (status != kSuccess) return status;
  std::shared_ptr<FileImage> image(std::move(loaded));
  image->handles = 1;
  image->registryKey = {identity.device, identity.inode};
  TheRegistry().images[image->registryKey] = image;
  file = std::make_unique<RecordFileImpl>(image, openMode);
  return kSuccess;
}

}  // namespace

Status OpenHandle(const std::string& path, int fd, int openMode, const OpenOptions& options,
                  std::unique_ptr<RecordFile>& file) {
  Env& env = CurrentEnv();
  FileIdentity identity;
  if (env.Identity(fd, identity) != 0) {
    env.Close(fd);
    return kIoError;
  }
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  if (registry.owner != ::getpid()) {
    // Never closed here: their Close would write the parent's files.
    static auto* inherited = new std::vector<std::shared_ptr<FileImage>>();
    for (auto& entry : registry.images) inherited->push_back(std::move(entry.second));
    registry.images.clear();
    registry.owner = ::getpid();
  }
  auto found = registry.images.find({identity.device, identity.inode});
  if (found == registry.images.end()) return Read(path, fd, identity, openMode, options, file);
  env.Close(fd);
  return Join(found->second, openMode, options, file);
}

Status ReleaseImage(std::shared_ptr<FileImage>& image, uint64_t& recordsLost) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  Status status = kSuccess;
  if (--image->handles == 0) {
    status = image->Close();
    recordsLost = image->recordsLostAtClose();
    auto found = registry.images.find(image->registryKey);
    if (found != registry.images.end() && found->second == image) registry.images.erase(found);
  }
  image.reset();
  return status;
}

}  // namespace recordmanager
