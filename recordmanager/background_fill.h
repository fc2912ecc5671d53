// Brings a file's reserved space into the page cache on a thread of its
// own (see Env::StartPopulating), while the caller goes on appending to the
// log before and into that space: the next stretch of a growing log is then
// in the page cache by the time the stores reach it, and bringing it in
// costs the appending thread nothing. A hint: what goes wrong is dropped,
// and the stores fault the pages in themselves.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <deque>

namespace recordmanager {

// The fills run one after another on one thread, started at the first and
// kept until the fills go: a load of ten million records fills some
// hundred reservations, and a thread started for each, on top of those
// each fill runs side by side, would cost the appending thread.
class BackgroundFills {
 public:
  // `fill` brings the pages in, returning 0 or an errno value.
  using Fill = int (*)(int fd, uint64_t offset, uint64_t length);

  explicit BackgroundFills(Fill fill) : fill_(fill) {}
  // Waits for the fills started, then ends their thread.
  ~BackgroundFills();
  BackgroundFills(const BackgroundFills&) = delete;
  BackgroundFills& operator=(const BackgroundFills&) = delete;

  // Starts filling `length` bytes of `fd` at `offset`, after waiting for
  // the fill started last on `fd`; fills at once where no thread can be
  // started.
  void Start(int fd, uint64_t offset, uint64_t length);

  // Waits for the fill started on `fd`, if there is one.
  void Finish(int fd);

 private:
  struct Job {
    int fd;
    uint64_t offset;
    uint64_t length;
  };

  static void* Work(void* argument);
  void RunJobs();
  bool Pending(int fd) const;  // with the mutex held

  Fill fill_;
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
  std::deque<Job> queued_;
  int fillingFd_ = -1;  // the descriptor whose fill the thread runs, or -1
  bool started_ = false;
  bool noThread_ = false;  // the thread could not be started: every fill runs at once
  bool stopping_ = false;
  pthread_t worker_{};
};

}  // namespace recordmanager
