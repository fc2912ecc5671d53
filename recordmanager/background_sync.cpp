#include "recordmanager/background_sync.h"

#include <cerrno>

#include "recordmanager/background_thread.h"

namespace recordmanager {

BackgroundSyncs::~BackgroundSyncs() {
  while (!running_.empty()) Join(running_.begin()->first);
}

void* BackgroundSyncs::Run(void* argument) {
  Running* running = static_cast<Running*>(argument);
  running->error = running->owner->syncData_(running->fd);
  running->done.store(true, std::memory_order_release);
  return nullptr;
}

// Joins the sync that ran or runs on `fd`, keeping its error for Finish.
int BackgroundSyncs::Join(int fd) {
  auto found = running_.find(fd);
  if (found == running_.end()) return 0;
  pthread_join(found->second->thread, nullptr);
  int error = found->second->error;
  running_.erase(found);
  if (error != 0) failed_.emplace(fd, error);
  return error;
}

int BackgroundSyncs::Start(int fd) {
  auto found = running_.find(fd);
  if (found != running_.end()) {
    if (!found->second->done.load(std::memory_order_acquire)) return EBUSY;
    Join(fd);
  }
  auto running = std::make_unique<Running>();
  running->owner = this;
  running->fd = fd;
  int error = StartBackgroundThread(running->thread, &Run, running.get());
  if (error != 0) return error;
  running_.emplace(fd, std::move(running));
  return 0;
}

int BackgroundSyncs::Finish(int fd) {
  Join(fd);
  auto found = failed_.find(fd);
  if (found == failed_.end()) return 0;
  int error = found->second;
  failed_.erase(found);
  return error;
}

}  // namespace recordmanager
