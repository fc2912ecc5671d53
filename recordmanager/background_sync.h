// Syncs a file's data on a thread of its own while its writer goes on
// appending, for a program that asked for it (UseProcessServices): the
// disk then writes while the program works, and the sync at Close is left
// with what came after the last one. These syncs vouch for nothing: a
// record is durable only once the writer's own sync returns.
#pragma once

#include <atomic>
#include <thread>

namespace recordmanager {

// Whether this program asked for background syncs; a library's host has
// not, and no thread is ever started for it.
void AllowBackgroundSyncs();
bool BackgroundSyncsAllowed();

class BackgroundSync {
 public:
  BackgroundSync() = default;
  ~BackgroundSync() { Finish(); }
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;

  // Starts a sync of `fd` unless the one started last still runs.
  void Start(int fd);
  // Waits for the sync under way, and returns the first error a sync met
  // since the last Finish: the kernel reports a failed writeback to one
  // sync of a file only, and the writer's own sync must fail for it.
  int Finish();

 private:
  std::thread thread_;
  std::atomic<bool> done_{true};
  int error_ = 0;
  int failed_ = 0;
};

}  // namespace recordmanager
