// Every file operation of the record manager goes through an Env, so that
// tests can make the Nth write, sync or rename fail the way a full or broken
// disk would. Results are errno values: 0 for success.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace recordmanager {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Who owns a file and who may use it: what a file rewritten aside keeps of
// the one it replaces.
struct FileOwnership {
  mode_t permissions = 0;  // the bits of 07777
  uid_t owner = 0;
  gid_t group = 0;
};

enum class EntryKind { kRegular, kLink, kDirectory, kOther };

// What a directory entry is and who owns it, as the link rule asks.
struct EntryFacts {
  EntryKind kind = EntryKind::kOther;
  uid_t owner = 0;
};

// What an open descriptor refers to.
struct FileFacts {
  FileIdentity identity;
  FileOwnership ownership;
  bool regular = false;   // a regular file, not a FIFO, device, directory or socket
  bool writable = false;  // opened for writing
};

class Env {
 public:
  virtual ~Env() = default;

  // Never hands out descriptor 0, 1 or 2, even when they are closed: a
  // program's screen text must not land in a record-manager file.
  virtual int Open(const std::string& path, int flags, int mode, int& fd) = 0;
  virtual int Close(int fd) = 0;
  // Reads exactly `length` bytes at `offset` unless the file ends first;
  // `done` tells how many were read.
  virtual int ReadAt(int fd, uint8_t* data, size_t length, uint64_t offset, size_t& done) = 0;
  // Writes all `length` bytes at `offset`, or fails.
  virtual int WriteAt(int fd, const uint8_t* data, size_t length, uint64_t offset) = 0;
  virtual int Sync(int fd) = 0;
  // Syncs the file's data (fdatasync): what a background sync does, which
  // vouches for nothing.
  virtual int SyncData(int fd) = 0;
  virtual int Truncate(int fd, uint64_t length) = 0;
  // Allocates `length` bytes of disk at `offset` (fallocate mode 0, so the
  // file grows over them, reading as zeros): stores into a mapping of
  // reserved space cannot meet a full disk. EOPNOTSUPP or ENOSYS where the
  // file system cannot.
  virtual int Reserve(int fd, uint64_t offset, uint64_t length) = 0;
  // Writes zeros over reserved space, which reads as zeros already: its
  // pages are then in the page cache, written, before stores through a
  // mapping reach them, instead of being faulted in one at a time and
  // converted from unwritten extents at the sync. A hint: where it fails
  // the stores fault the pages in themselves.
  virtual int FillZeros(int fd, uint64_t offset, uint64_t length) = 0;
  // Maps `length` bytes of the file at `offset` (a multiple of the page
  // size) shared and writable.
  virtual int MapShared(int fd, uint64_t offset, size_t length, uint8_t*& address) = 0;
  // Maps `length` bytes of the file at `offset` (a multiple of the page
  // size) shared and only for reading.
  virtual int MapSharedReadOnly(int fd, uint64_t offset, size_t length, const uint8_t*& address) = 0;
  // Maps the first `length` bytes of the file private and writable: a store
  // into the mapping lands in a copy of its page, never in the file.
  virtual int MapPrivate(int fd, size_t length, uint8_t*& address) = 0;
  virtual int Unmap(uint8_t* address, size_t length) = 0;
  virtual int FileSize(int fd, uint64_t& size) = 0;
  virtual int Identity(int fd, FileIdentity& identity) = 0;
  virtual int PathIdentity(const std::string& path, FileIdentity& identity) = 0;
  // The entry at `path`; with `follow` the file a link there names.
  virtual int Entry(const std::string& path, bool follow, EntryFacts& facts) = 0;
  virtual int ReadLink(const std::string& path, std::string& target) = 0;
  virtual int Facts(int fd, FileFacts& facts) = 0;
  // Gives the file `ownership`'s owner and group where this process may
  // (only root may give a file away), then its permissions exactly.
  virtual int SetOwnership(int fd, const FileOwnership& ownership) = 0;
  // Locks one byte of the file for this open file description (an
  // F_OFD_SETLK lock: it belongs to the descriptor, so threads of one
  // process conflict as processes do, and it goes with the last
  // descriptor). Without `wait`, EWOULDBLOCK when another open holds a
  // conflicting lock; with it, waits. Locking a byte this open holds
  // already converts the lock.
  virtual int LockByte(int fd, uint64_t byte, bool exclusive, bool wait) = 0;
  virtual int UnlockByte(int fd, uint64_t byte) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Remove(const std::string& path) = 0;
  virtual int SyncDirectory(const std::string& directory) = 0;
  virtual int ListDirectory(const std::string& directory, std::vector<std::string>& names) = 0;
};

// The bytes every open locks, far past any data a file can hold: the open
// lock (shared for a shared open, exclusive for one that holds the file
// alone) and, for a moment, the lock under which a process sets up the
// writers' lock of a file's shared slot; and one a Close holds while it
// rewrites the file.
constexpr uint64_t kOpenLockByte = uint64_t{1} << 62;
constexpr uint64_t kStampLockByte = kOpenLockByte + 1;
// Held by a Close that rewrites the file while it holds it alone: an open
// that finds the file held waits for it, then opens the rewritten file.
constexpr uint64_t kRewriteLockByte = kOpenLockByte + 2;

// The POSIX Env every open uses unless a test has installed another.
Env& CurrentEnv();

// Installs `env` (the caller keeps ownership); nullptr restores the POSIX Env.
void SetEnv(Env* env);

// An Env that passes everything to another one, for tests to override the
// calls they want to fail.
class ForwardingEnv : public Env {
 public:
  explicit ForwardingEnv(Env& target) : target_(target) {}
  int Open(const std::string& path, int flags, int mode, int& fd) override {
    return target_.Open(path, flags, mode, fd);
  }
  int Close(int fd) override { return target_.Close(fd); }
  int ReadAt(int fd, uint8_t* data, size_t length, uint64_t offset, size_t& done) override {
    return target_.ReadAt(fd, data, length, offset, done);
  }
  int WriteAt(int fd, const uint8_t* data, size_t length, uint64_t offset) override {
    return target_.WriteAt(fd, data, length, offset);
  }
  int Sync(int fd) override { return target_.Sync(fd); }
  int SyncData(int fd) override { return target_.SyncData(fd); }
  int Truncate(int fd, uint64_t length) override { return target_.Truncate(fd, length); }
  int Reserve(int fd, uint64_t offset, uint64_t length) override { return target_.Reserve(fd, offset, length); }
  int FillZeros(int fd, uint64_t offset, uint64_t length) override { return target_.FillZeros(fd, offset, length); }
  int MapShared(int fd, uint64_t offset, size_t length, uint8_t*& address) override {
    return target_.MapShared(fd, offset, length, address);
  }
  int MapSharedReadOnly(int fd, uint64_t offset, size_t length, const uint8_t*& address) override {
    return target_.MapSharedReadOnly(fd, offset, length, address);
  }
  int MapPrivate(int fd, size_t length, uint8_t*& address) override { return target_.MapPrivate(fd, length, address); }
  int Unmap(uint8_t* address, size_t length) override { return target_.Unmap(address, length); }
  int FileSize(int fd, uint64_t& size) override { return target_.FileSize(fd, size); }
  int Identity(int fd, FileIdentity& identity) override { return target_.Identity(fd, identity); }
  int PathIdentity(const std::string& path, FileIdentity& identity) override {
    return target_.PathIdentity(path, identity);
  }
  int Entry(const std::string& path, bool follow, EntryFacts& facts) override {
    return target_.Entry(path, follow, facts);
  }
  int ReadLink(const std::string& path, std::string& target) override { return target_.ReadLink(path, target); }
  int Facts(int fd, FileFacts& facts) override { return target_.Facts(fd, facts); }
  int SetOwnership(int fd, const FileOwnership& ownership) override { return target_.SetOwnership(fd, ownership); }
  int LockByte(int fd, uint64_t byte, bool exclusive, bool wait) override {
    return target_.LockByte(fd, byte, exclusive, wait);
  }
  int UnlockByte(int fd, uint64_t byte) override { return target_.UnlockByte(fd, byte); }
  int Rename(const std::string& from, const std::string& to) override { return target_.Rename(from, to); }
  int Remove(const std::string& path) override { return target_.Remove(path); }
  int SyncDirectory(const std::string& directory) override { return target_.SyncDirectory(directory); }
  int ListDirectory(const std::string& directory, std::vector<std::string>& names) override {
    return target_.ListDirectory(directory, names);
  }

 private:
  Env& target_;
};

}  // namespace recordmanager
