/*
 * Carries out the record manager's file operations as Linux system calls, with errno values for
 * failure and 0 for success. Open notes each path under its descriptor, the mapping calls pass
 * that name to the mapping guard, and Close and Unmap withdraw their entries before the system can
 * reuse the descriptor or address. The name table is the one piece of state in PosixEnv and has
 * its own lock, so threads can open, map and close files side by side. Callers reach the shared
 * instance through CurrentEnv, unless SetEnv has installed another.
 */
#include "recordmanager/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "recordmanager/mapping_guard.h"

namespace recordmanager {
namespace {

class PosixEnv : public Env {
 public:
  int Open(const std::string& path, int flags, int mode, int& fd) override {
    do {
      // O_CLOEXEC keeps the descriptor out of programs this process starts. An inherited copy
      // would share the open file description and so keep its byte locks held after Close here.
      fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    int error = MoveAboveStandardDescriptors(fd);
    if (error != 0) return error;
    // Noted only now, because the move above may have changed the descriptor's number.
    NoteName(fd, path);
    return 0;
  }

  // A program started with standard output closed would otherwise get its
  // first file as descriptor 1, and write its screen into it.
  static int MoveAboveStandardDescriptors(int& fd) {
    if (fd > STDERR_FILENO) return 0;
    // Takes the lowest free number from 3 up, so an open that got 1 ends as 3 or higher. The
    // duplicate shares the open file description, and closing the first number loses nothing.
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    // Saved before the close below, which may overwrite errno.
    int error = moved < 0 ? errno : 0;
    ::close(fd);
    // If the duplication failed this is -1, and the first descriptor is closed already, so the
    // caller has nothing to release.
    fd = moved;
    return error;
  }

  int Close(int fd) override {
    // Must come before the close: once the number is free, another thread's Open may get it and
    // note its own name, which a later erase would remove.
    ForgetName(fd);
    // Not repeated on EINTR: Linux has released the descriptor by then, and a second close could
    // hit a file another thread has just opened.
    return ::close(fd) == 0 ? 0 : errno;
  }

  int ReadAt(int fd, uint8_t* data, size_t length, uint64_t offset, size_t& done) override {
    done = 0;
    while (done < length) {
      ssize_t n = ::pread(fd, data + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      // The end of the file is no error. Asked for 100 bytes at offset 50 of a 120-byte file, the
      // first pread gives 70, the next gives 0, and the call succeeds with done at 70.
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return 0;
  }

  int WriteAt(int fd, const uint8_t* data, size_t length, uint64_t offset) override {
    size_t done = 0;
    while (done < length) {
      ssize_t n = ::pwrite(fd, data + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      // Without progress the loop would never end, so this counts as an I/O error. Bytes written
      // by earlier rounds stay in the file.
      if (n == 0) return EIO;
      done += static_cast<size_t>(n);
    }
    return 0;
  }

  int Sync(int fd) override { return ::fsync(fd) == 0 ? 0 : errno; }

  int SyncData(int fd) override {
    int result;
    do {
      result = ::fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
  }

  int Truncate(int fd, uint64_t length) override {
    return ::ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : errno;
  }

  int Reserve(int fd, uint64_t offset, uint64_t length) override {
    int result;
    do {
      result = ::fallocate(fd, 0, static_cast<off_t>(offset), static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
  }

  // The zeros come from one small block named again and again in one call:
  // it stays in the processor's cache.
  int FillZeros(int fd, uint64_t offset, uint64_t length) override {
    static const std::vector<uint8_t> zeros(64 << 10, 0);
    // 32 pieces of 64 KiB let one call write up to 2 MiB. For 100000 bytes the loop below fills
    // two pieces, of 65536 and 34464.
    constexpr int kPieces = 32;
    for (uint64_t done = 0; done < length;) {
      struct iovec pieces[kPieces];
      int count = 0;
      for (uint64_t left = length - done; count < kPieces && left > 0; ++count) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
        // iovec has no const form because reads use it too; pwritev only reads from the block.
        pieces[count] = iovec{const_cast<uint8_t*>(zeros.data()), piece};
        left -= piece;
      }
      ssize_t n = ::pwritev(fd, pieces, count, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return EIO;
      // A short write may stop inside a piece. The next round builds its pieces afresh from done,
      // and since all the bytes are zero it can start at the front of the block again.
      done += static_cast<uint64_t>(n);
    }
    return 0;
  }

  int MapShared(int fd, uint64_t offset, size_t length, uint8_t*& address) override {
    void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(offset));
    // mmap signals failure with MAP_FAILED, not null. A length of 0 ends here with EINVAL, and
    // address keeps its old value.
    if (mapped == MAP_FAILED) return errno;
    address = static_cast<uint8_t*>(mapped);
    // The mapping stays valid after its descriptor is closed, so the name is looked up while the
    // descriptor still has one.
    WatchMapping(address, length, NameOf(fd));
    return 0;
  }

  int MapSharedReadOnly(int fd, uint64_t offset, size_t length, const uint8_t*& address) override {
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
    if (mapped == MAP_FAILED) return errno;
    address = static_cast<const uint8_t*>(mapped);
    WatchMapping(address, length, NameOf(fd));
    return 0;
  }

  int MapPrivate(int fd, size_t length, uint8_t*& address) override {
    void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return errno;
    address = static_cast<uint8_t*>(mapped);
    WatchMapping(address, length, NameOf(fd));
    return 0;
  }

  int Unmap(uint8_t* address, size_t length) override {
    // Withdrawn before munmap, since another thread's mmap may be given the same address at once
    // and its new watch must not be the one removed.
    ForgetMapping(address);
    return ::munmap(address, length) == 0 ? 0 : errno;
  }

  // The names let the mapping guard say which file was cut short.
  void NoteName(int fd, const std::string& path) {
    std::lock_guard<std::mutex> hold(namesLock_);
    names_[fd] = path;
  }

  void ForgetName(int fd) {
    std::lock_guard<std::mutex> hold(namesLock_);
    names_.erase(fd);
  }

  // Returns a copy, because another thread may erase the entry as soon as the lock is released. A
  // descriptor that did not come from Open gets the general name.
  std::string NameOf(int fd) {
    std::lock_guard<std::mutex> hold(namesLock_);
    auto found = names_.find(fd);
    return found == names_.end() ? std::string("a record-manager file") : found->second;
  }

  int FileSize(int fd, uint64_t& size) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    size = static_cast<uint64_t>(st.st_size);
    return 0;
  }

  int Identity(int fd, FileIdentity& identity) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    identity = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return 0;
  }

  // stat follows links, so this equals Identity of a descriptor opened by the same path until
  // something else takes that path's place.
  int PathIdentity(const std::string& path, FileIdentity& identity) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    identity = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return 0;
  }

  int Entry(const std::string& path, bool follow, EntryFacts& facts) override {
    struct stat st;
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return errno;
    facts.owner = st.st_uid;
    facts.kind = S_ISREG(st.st_mode)   ? EntryKind::kRegular
                 : S_ISLNK(st.st_mode) ? EntryKind::kLink
                 : S_ISDIR(st.st_mode) ? EntryKind::kDirectory
                                       : EntryKind::kOther;
    return 0;
  }

  int ReadLink(const std::string& path, std::string& target) override {
    std::vector<char> buffer(4096);
    ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return errno;
    // readlink cuts a long target without saying so. A full buffer may therefore hold only part of
    // it and is refused, which makes 4095 bytes the longest target accepted.
    if (static_cast<size_t>(length) == buffer.size()) return ENAMETOOLONG;
    // The length is passed because readlink adds no terminating zero.
    target.assign(buffer.data(), static_cast<size_t>(length));
    return 0;
  }

  int Facts(int fd, FileFacts& facts) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return errno;
    facts.identity = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    // The mask drops the file type bits: 0100644 becomes 0644.
    facts.ownership = FileOwnership{static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
    facts.regular = S_ISREG(st.st_mode);
    // The access mode is a small field, not a set of flags, and O_RDONLY is 0 in it, so it has to
    // be masked out and compared.
    facts.writable = (flags & O_ACCMODE) != O_RDONLY;
    return 0;
  }

  int SetOwnership(int fd, const FileOwnership& ownership) override {
    // The owner goes first because changing it can clear the set-user-ID and set-group-ID bits,
    // which fchmod then puts back. After EPERM the permissions are still set.
    if (::fchown(fd, ownership.owner, ownership.group) != 0 && errno != EPERM) return errno;
    return ::fchmod(fd, ownership.permissions) == 0 ? 0 : errno;
  }

  int LockByte(int fd, uint64_t byte, bool exclusive, bool wait) override {
    return SetByteLock(fd, byte, exclusive ? F_WRLCK : F_RDLCK, wait);
  }

  int UnlockByte(int fd, uint64_t byte) override { return SetByteLock(fd, byte, F_UNLCK, false); }

  static int SetByteLock(int fd, uint64_t byte, short type, bool wait) {
    // Zeroed because the F_OFD commands require l_pid to be 0.
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(byte);
    // A length of 0 would lock everything from this byte to the end of the file and beyond.
    lock.l_len = 1;
    int result;
    do {
      result = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    } while (result != 0 && errno == EINTR && wait);
    if (result == 0) return 0;
    // The system may report a conflicting lock by either code; callers need to test for only one.
    return errno == EAGAIN || errno == EACCES ? EWOULDBLOCK : errno;
  }

  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }

  int Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

  // A rename is sure to survive a power loss only once the directory holding the new name is
  // synced.
  int SyncDirectory(const std::string& directory) override {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot sync a directory; the rename is still done.
    return result == EINVAL ? 0 : result;
  }

  // The names come in no particular order and include . and .. as readdir gives them. If the
  // directory cannot be opened, the list is left empty.
  int ListDirectory(const std::string& directory, std::vector<std::string>& names) override {
    names.clear();
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return errno;
    while (struct dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    return 0;
  }

 private:
  // The name each descriptor was opened by, for the line that tells which
  // file changed under a mapping.
  std::mutex namesLock_;
  std::unordered_map<int, std::string> names_;
};

PosixEnv posixEnv;
// Threads of a program may open files while a test installs its Env.
std::atomic<Env*> currentEnv{nullptr};

}  // namespace

Env& CurrentEnv() {
  // Pairs with the release store in SetEnv, so a thread that sees the new pointer also sees the
  // Env behind it fully built.
  Env* env = currentEnv.load(std::memory_order_acquire);
  return env != nullptr ? *env : posixEnv;
}

// Calls already under way keep the reference they got from CurrentEnv, so a replaced Env has to
// outlive them.
void SetEnv(Env* env) { currentEnv.store(env, std::memory_order_release); }

}  // namespace recordmanager
