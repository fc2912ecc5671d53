/*
 * Runs at most one fill thread per descriptor: Start joins the previous one, launches Run and
 * records it, and Finish joins it and forgets it.
 */
#include "platform/recordmanager/background_fill.h"

#include "platform/recordmanager/background_thread.h"

namespace recordmanager {

BackgroundFills::~BackgroundFills() {
  while (!running_.empty()) Finish(running_.begin()->first);
}

void* BackgroundFills::Run(void* argument) {
  const Running* running = static_cast<const Running*>(argument);
  running->fill(running->fd, running->offset, running->length);
  return nullptr;
}

void BackgroundFills::Start(int fd, uint64_t offset, uint64_t length) {
  Finish(fd);
  // On the heap because the thread keeps a pointer to it, which moving the unique_ptr into the map
  // leaves valid.
  auto running = std::make_unique<Running>(Running{fill_, fd, offset, length, {}});
  if (StartBackgroundThread(running->thread, &Run, running.get()) != 0) {
    fill_(fd, offset, length);
    return;
  }
  running_.emplace(fd, std::move(running));
}

void BackgroundFills::Finish(int fd) {
  auto found = running_.find(fd);
  if (found == running_.end()) return;
  // Joining comes before the erase, which frees what the thread reads.
  pthread_join(found->second->thread, nullptr);
  running_.erase(found);
}

}  // namespace recordmanager
