// The shared slot of a file (README.md beside this file has its bytes):
// what the processes that have the file open tell each other, and the mark
// of the last clean Close.
//
// The published end and the writers' lock live in a shared mapping of the
// slot's page, so a request learns of other processes' writes with a load
// from memory and a write request locks out the others with an atomic
// operation, neither with a system call. The mark is written through the
// Env and synced, since it vouches for the file on disk.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "recordmanager/env.h"
#include "recordmanager/status.h"

namespace recordmanager {

// The published end in the bytes of a file read at Open, when the slot's
// stamp names this boot and `identity`: a writer may then be at work
// past it. False for a slot nobody is using now.
bool PublishedWhileInUse(std::span<const uint8_t> file, size_t slotOffset, const FileIdentity& identity,
                         uint64_t& published);

class SharedSlot {
 public:
  SharedSlot() = default;
  ~SharedSlot() { Unmap(); }
  SharedSlot(const SharedSlot&) = delete;
  SharedSlot& operator=(const SharedSlot&) = delete;

  // Maps the page of `fd`'s file that holds the slot at `slotOffset`,
  // writable when `writable`. False when there is no slot (an offset of 0)
  // or the system will not map it: the file is then written only by a
  // handle that holds it alone.
  bool Map(int fd, uint64_t slotOffset, bool writable);
  void Unmap();
  bool mapped() const { return slot_ != nullptr; }

  // Where the log ended when the last write request of any process returned.
  uint64_t Published() const;
  void Publish(uint64_t end);

  // The writers' lock, across every process that has the file open. The
  // first time this process takes it, it makes sure the lock was set up
  // for this boot and this file, and sets it up afresh otherwise. A
  // holder that died leaves it to the next one, told so by `ownerDied`.
  Status LockWriters(int fd, const FileIdentity& identity, bool& ownerDied);
  void UnlockWriters();

 private:
  bool StampIsCurrent(const FileIdentity& identity) const;
  Status SetUpWriters(int fd, const FileIdentity& identity);
  pthread_mutex_t* WritersLock() const;

  uint8_t* page_ = nullptr;
  size_t pageLength_ = 0;
  uint8_t* slot_ = nullptr;
  bool writable_ = false;
  bool stampChecked_ = false;
};

}  // namespace recordmanager
