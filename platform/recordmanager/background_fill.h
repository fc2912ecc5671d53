// Writes zeros over a file's reserved space on a thread of its own (see
// Env::FillZeros), while the caller goes on appending to the log before
// that space: the next piece of a growing log is then in the page cache by
// the time the stores reach it, and filling it costs the appending thread
// nothing. A hint like the fill itself: what goes wrong is dropped, and
// the stores fault the pages in themselves.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace recordmanager {

class BackgroundFills {
 public:
  // `fill` writes the zeros (the synchronous FillZeros), returning 0 or an errno value.
  using Fill = int (*)(int fd, uint64_t offset, uint64_t length);

  explicit BackgroundFills(Fill fill) : fill_(fill) {}
  ~BackgroundFills();
  BackgroundFills(const BackgroundFills&) = delete;
  BackgroundFills& operator=(const BackgroundFills&) = delete;

  // Starts filling `length` bytes of `fd` at `offset`, after waiting for
  // the fill started last on `fd`; fills at once where no thread can be
  // started.
  void Start(int fd, uint64_t offset, uint64_t length);

  // Waits for the fill running on `fd`, if there is one.
  void Finish(int fd);

 private:
  struct Running {
    Fill fill;
    int fd;
    uint64_t offset;
    uint64_t length;
    pthread_t thread;
  };

  static void* Run(void* argument);

  Fill fill_;
  std::unordered_map<int, std::unique_ptr<Running>> running_;
};

}  // namespace recordmanager
