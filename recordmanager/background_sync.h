// Syncs a file's data on a thread of its own while the caller goes on
// writing it. The disk's own cache flush costs about as much as the data
// written since the last one, whether or not that data has reached the
// device already; a sync started halfway through a long run of appends
// leaves the final sync only what came after it. These syncs vouch for
// nothing: a record is durable only once the caller's own sync returns.
#pragma once

#include <pthread.h>

#include <atomic>
#include <memory>
#include <unordered_map>

namespace recordmanager {

class BackgroundSyncs {
 public:
  // `syncData` does the sync (fdatasync), and returns 0 or an errno value.
  explicit BackgroundSyncs(int (*syncData)(int fd)) : syncData_(syncData) {}
  ~BackgroundSyncs();
  BackgroundSyncs(const BackgroundSyncs&) = delete;
  BackgroundSyncs& operator=(const BackgroundSyncs&) = delete;

  // Starts a sync of `fd`; EBUSY while the one started last for it runs.
  int Start(int fd);

  // Waits for the sync running on `fd`, and returns the first error any of
  // its syncs met since the last Finish. The kernel reports a failed
  // writeback to one sync of a descriptor only: one that failed here must
  // fail the caller's own sync instead.
  int Finish(int fd);

 private:
  struct Running {
    BackgroundSyncs* owner;
    int fd;
    pthread_t thread;
    std::atomic<bool> done{false};
    int error = 0;
  };

  static void* Run(void* argument);
  int Join(int fd);

  int (*syncData_)(int fd);
  std::unordered_map<int, std::unique_ptr<Running>> running_;
  std::unordered_map<int, int> failed_;  // the first error since the last Finish
};

}  // namespace recordmanager
