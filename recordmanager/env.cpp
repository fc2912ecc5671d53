#include "recordmanager/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "recordmanager/background_fill.h"
#include "recordmanager/background_sync.h"
#include "recordmanager/mapping_guard.h"
#include "recordmanager/side_by_side.h"

namespace recordmanager {
namespace {

class PosixEnv : public Env {
 public:
  int Open(const std::string& path, int flags, int mode, int& fd) override {
    do {
      fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    int error = MoveAboveStandardDescriptors(fd);
    if (error != 0) return error;
    names_[fd] = path;
    return 0;
  }

  // A program started with standard output closed would otherwise get its
  // first file as descriptor 1, and write its screen into it.
  static int MoveAboveStandardDescriptors(int& fd) {
    if (fd > STDERR_FILENO) return 0;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int error = moved < 0 ? errno : 0;
    ::close(fd);
    fd = moved;
    return error;
  }

  int Close(int fd) override {
    // No sync or fill may go on with a descriptor number that can be reused.
    backgroundFills_.Finish(fd);
    backgroundSyncs_.Finish(fd);
    names_.erase(fd);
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
      if (n == 0) return EIO;
      done += static_cast<size_t>(n);
    }
    return 0;
  }

  int Sync(int fd) override {
    int background = backgroundSyncs_.Finish(fd);
    int error = ::fsync(fd) == 0 ? 0 : errno;
    return error != 0 ? error : background;
  }

  int StartBackgroundSync(int fd) override { return backgroundSyncs_.Start(fd); }

  static int SyncData(int fd) {
    int result;
    do {
      result = ::fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
  }

  int Truncate(int fd, uint64_t length) override {
    // A fill past the cut would grow the file again.
    backgroundFills_.Finish(fd);
    return ::ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : errno;
  }

  int Reserve(int fd, uint64_t offset, uint64_t length) override {
    int result;
    do {
      result = ::fallocate(fd, 0, static_cast<off_t>(offset), static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
  }

  int FillZeros(int fd, uint64_t offset, uint64_t length) override { return WriteZeros(fd, offset, length); }

  void StartPopulating(int fd, uint64_t offset, uint64_t length) override {
    backgroundFills_.Start(fd, offset, length);
  }

  // The zeros come from one small block named again and again in one call:
  // it stays in the processor's cache, where a megabyte of zeros would be
  // read from memory each time. A call covers 2 MB, as a write must that is
  // to leave a whole 2 MB page in the page cache.
  static int WriteZeros(int fd, uint64_t offset, uint64_t length) {
    static const std::vector<uint8_t> zeros(64 << 10, 0);
    constexpr int kPieces = 32;
    for (uint64_t done = 0; done < length;) {
      struct iovec pieces[kPieces];
      int count = 0;
      for (uint64_t left = length - done; count < kPieces && left > 0; ++count) {
        size_t piece = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
        pieces[count] = iovec{const_cast<uint8_t*>(zeros.data()), piece};
        left -= piece;
      }
      ssize_t n = ::pwritev(fd, pieces, count, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return EIO;
      done += static_cast<uint64_t>(n);
    }
    return 0;
  }

  // Through a read-only mapping of its own, advised for 2 MB pages so that
  // its faults bring them in whole, 2 MB at a time on up to eight threads,
  // from the 2 MB boundary at or before `offset` (reading what stands
  // before it changes nothing). Reading faults the pages in clean: a
  // background sync does not write them out as zeros before the records
  // land in them.
  static int PopulateSideBySide(int fd, uint64_t offset, uint64_t length) {
    constexpr uint64_t kPiece = 2 << 20;
    constexpr size_t kMostThreads = 8;
    length += offset % kPiece;
    offset -= offset % kPiece;
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
    if (mapped == MAP_FAILED) return errno;
    uint8_t* bytes = static_cast<uint8_t*>(mapped);
    ::madvise(bytes, length, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
    const size_t pieces = static_cast<size_t>((length + kPiece - 1) / kPiece);
    const size_t threads = std::min(pieces, kMostThreads);
    RunSideBySide(threads, [&](size_t thread) {
      for (size_t piece = thread; piece < pieces; piece += threads) {
        const uint64_t from = piece * kPiece;
        ::madvise(bytes + from, static_cast<size_t>(std::min(kPiece, length - from)), MADV_POPULATE_READ);
      }
    });
    ::munmap(mapped, length);
    return 0;
  }

  int MapShared(int fd, uint64_t offset, size_t length, uint8_t*& address) override {
    void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(offset));
    if (mapped == MAP_FAILED) return errno;
    address = static_cast<uint8_t*>(mapped);
    WatchMapping(address, length, NameOf(fd));
    return 0;
  }

  int ReleasePages(uint8_t* address, size_t length) override {
    return ::madvise(address, length, MADV_DONTNEED) == 0 ? 0 : errno;
  }

  int MapPrivate(int fd, size_t length, uint8_t*& address) override {
    void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return errno;
    address = static_cast<uint8_t*>(mapped);
    WatchMapping(address, length, NameOf(fd));
    return 0;
  }

  int Unmap(uint8_t* address, size_t length) override {
    ForgetMapping(address);
    return ::munmap(address, length) == 0 ? 0 : errno;
  }

  std::string NameOf(int fd) const {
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
    if (static_cast<size_t>(length) == buffer.size()) return ENAMETOOLONG;
    target.assign(buffer.data(), static_cast<size_t>(length));
    return 0;
  }

  int Facts(int fd, FileFacts& facts) override {
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return errno;
    facts.identity = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    facts.ownership = FileOwnership{static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
    facts.regular = S_ISREG(st.st_mode);
    facts.writable = (flags & O_ACCMODE) != O_RDONLY;
    return 0;
  }

  int SetOwnership(int fd, const FileOwnership& ownership) override {
    if (::fchown(fd, ownership.owner, ownership.group) != 0 && errno != EPERM) return errno;
    return ::fchmod(fd, ownership.permissions) == 0 ? 0 : errno;
  }

  int Lock(int fd, bool exclusive) override {
    int result;
    do {
      result = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
  }

  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }

  int Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

  int SyncDirectory(const std::string& directory) override {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot sync a directory; the rename is still done.
    return result == EINVAL ? 0 : result;
  }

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
  std::unordered_map<int, std::string> names_;
  BackgroundSyncs backgroundSyncs_{&SyncData};
  BackgroundFills backgroundFills_{&PopulateSideBySide};
};

PosixEnv posixEnv;
Env* currentEnv = nullptr;

}  // namespace

Env& CurrentEnv() { return currentEnv != nullptr ? *currentEnv : posixEnv; }

void SetEnv(Env* env) { currentEnv = env; }

}  // namespace recordmanager
