/*
 * Lets processes that write the same file take turns and see how far its log reaches, through a
 * slot of the file mapped into memory. Map comes first, as the other members work on the mapped
 * slot. LockWriters checks the slot's stamp on its first use after Map and, where the stamp is out
 * of date, initialises the mutex before stamping boot, device and inode. Publish and Published
 * pass the log's end between processes without taking that mutex. PublishedWhileInUse reads the
 * same fields from plain file bytes and needs no mapping.
 */
#include "recordmanager/shared_slot.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "recordmanager/file_format.h"
#include "recordmanager/little_endian.h"

namespace recordmanager {
namespace {

constexpr size_t kPublishedAt = 64;
constexpr size_t kBootIdAt = 128;
// The 36 characters of the boot id and four zero bytes, which end at 168 where the device number
// starts.
constexpr size_t kBootIdLength = 40;
constexpr size_t kDeviceAt = 168;
constexpr size_t kInodeAt = 176;
constexpr size_t kWritersLockAt = 192;
static_assert(kWritersLockAt + sizeof(pthread_mutex_t) <= kSharedSlotSize);
static_assert(kWritersLockAt % alignof(pthread_mutex_t) == 0);

// The machine's current boot: a lock word left by a boot before is stale.
const std::string& BootId() {
  static const std::string id = [] {
    std::string text(kBootIdLength, '\0');
    if (FILE* file = std::fopen("/proc/sys/kernel/random/boot_id", "re")) {
      size_t length = std::fread(text.data(), 1, 36, file);
      std::fclose(file);
      text.resize(length);
    }
    // Back to the full length after a short read, as the stamp is compared and copied at a fixed
    // size.
    text.resize(kBootIdLength, '\0');
    return text;
  }();
  return id;
}

size_t PageSize() {
  long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<size_t>(size) : 4096;
}

}  // namespace

// Device and inode are kept as two 32-bit halves, low half first. A copy of the file carries the
// stamp along but has another inode, so it does not match.
static bool StampNames(const uint8_t* slot, const FileIdentity& identity) {
  return std::memcmp(slot + kBootIdAt, BootId().data(), kBootIdLength) == 0 &&
         LoadLongAt(slot + kDeviceAt) == static_cast<uint32_t>(identity.device) &&
         LoadLongAt(slot + kDeviceAt + 4) == static_cast<uint32_t>(identity.device >> 32) &&
         LoadLongAt(slot + kInodeAt) == static_cast<uint32_t>(identity.inode) &&
         LoadLongAt(slot + kInodeAt + 4) == static_cast<uint32_t>(identity.inode >> 32);
}

bool PublishedWhileInUse(std::span<const uint8_t> file, size_t slotOffset, const FileIdentity& identity,
                         uint64_t& published) {
  // The offset is compared with the size first, so that the subtraction cannot wrap around.
  if (slotOffset == 0 || slotOffset > file.size() || file.size() - slotOffset < kSharedSlotSize) return false;
  const uint8_t* slot = &file[slotOffset];
  if (!StampNames(slot, identity)) return false;
  published = LoadLongAt(slot + kPublishedAt) | uint64_t{LoadLongAt(slot + kPublishedAt + 4)} << 32;
  return true;
}

bool SharedSlot::Map(int fd, uint64_t slotOffset, bool writable) {
  Unmap();
  if (slotOffset == 0) return false;
  const size_t page = PageSize();
  // A mapping must start on a page boundary. With 4096-byte pages, a slot at 5000 is mapped from
  // 4096 and stands 904 bytes in.
  const uint64_t start = slotOffset / page * page;
  const size_t length = static_cast<size_t>(slotOffset - start) + kSharedSlotSize;
  uint8_t* address = nullptr;
  int error;
  if (writable) {
    error = CurrentEnv().MapShared(fd, start, length, address);
  } else {
    const uint8_t* readable = nullptr;
    error = CurrentEnv().MapSharedReadOnly(fd, start, length, readable);
    address = const_cast<uint8_t*>(readable);  // never stored through
  }
  if (error != 0) return false;
  page_ = address;
  pageLength_ = length;
  slot_ = address + (slotOffset - start);
  writable_ = writable;
  // The new mapping may be of another file, so the next LockWriters must look at the stamp again.
  stampChecked_ = false;
  return true;
}

void SharedSlot::Unmap() {
  if (page_ != nullptr) CurrentEnv().Unmap(page_, pageLength_);
  page_ = slot_ = nullptr;
  pageLength_ = 0;
}

// The acquire load pairs with the release store in Publish: whoever sees an end also sees what the
// writer stored in shared memory before publishing it.
uint64_t SharedSlot::Published() const {
  return std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(slot_ + kPublishedAt)).load(std::memory_order_acquire);
}

void SharedSlot::Publish(uint64_t end) {
  std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(slot_ + kPublishedAt)).store(end, std::memory_order_release);
}

pthread_mutex_t* SharedSlot::WritersLock() const { return reinterpret_cast<pthread_mutex_t*>(slot_ + kWritersLockAt); }

bool SharedSlot::StampIsCurrent(const FileIdentity& identity) const { return StampNames(slot_, identity); }

// Under the stamp lock nobody else sets the lock up; and nobody can be
// using a lock whose stamp names another boot or another file.
Status SharedSlot::SetUpWriters(int fd, const FileIdentity& identity) {
  Env& env = CurrentEnv();
  if (env.LockByte(fd, kStampLockByte, true, true) != 0) return kIoError;
  // Looked at only under the stamp lock: another process may have just set up the mutex, and
  // initialising it again would wipe a lock in use.
  if (!StampIsCurrent(identity)) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    // A robust mutex reports a dead holder to the next locker, where a plain one would leave it
    // waiting forever.
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(WritersLock(), &attributes);
    pthread_mutexattr_destroy(&attributes);
    // Stamped after the mutex is ready: if the process dies before this, the old stamp still fails
    // to match and the next writer sets it up again.
    std::memcpy(slot_ + kBootIdAt, BootId().data(), kBootIdLength);
    StoreLongAt(slot_ + kDeviceAt, static_cast<uint32_t>(identity.device));
    StoreLongAt(slot_ + kDeviceAt + 4, static_cast<uint32_t>(identity.device >> 32));
    StoreLongAt(slot_ + kInodeAt, static_cast<uint32_t>(identity.inode));
    StoreLongAt(slot_ + kInodeAt + 4, static_cast<uint32_t>(identity.inode >> 32));
  }
  env.UnlockByte(fd, kStampLockByte);
  stampChecked_ = true;
  return kSuccess;
}

Status SharedSlot::LockWriters(int fd, const FileIdentity& identity, bool& ownerDied) {
  ownerDied = false;
  if (!writable_) return kReadOnlyWrite;
  if (!stampChecked_) {
    Status status = SetUpWriters(fd, identity);
    if (status != kSuccess) return status;
  }
  int error = pthread_mutex_lock(WritersLock());
  // The last holder died holding it: whatever it left is at worst a torn
  // end past the published one, which the catching up that follows reads.
  if (error == EOWNERDEAD) {
    // This caller now holds the lock. Unless it is marked consistent before it is unlocked, the
    // mutex becomes unusable for everyone.
    ownerDied = true;
    error = pthread_mutex_consistent(WritersLock());
  }
  return error == 0 ? kSuccess : kIoError;
}

// Must run on the thread that locked it, since the mutex belongs to that thread.
void SharedSlot::UnlockWriters() { pthread_mutex_unlock(WritersLock()); }

}  // namespace recordmanager
