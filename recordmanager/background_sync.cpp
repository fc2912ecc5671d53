#include "recordmanager/background_sync.h"

#include <signal.h>

#include <initializer_list>

#include "recordmanager/env.h"

namespace recordmanager {
namespace {

std::atomic<bool> allowed{false};

}  // namespace

void AllowBackgroundSyncs() { allowed.store(true, std::memory_order_relaxed); }

bool BackgroundSyncsAllowed() { return allowed.load(std::memory_order_relaxed); }

void BackgroundSync::Start(int fd) {
  if (!done_.load(std::memory_order_acquire)) return;
  Finish();
  done_.store(false, std::memory_order_relaxed);
  // Signals stay with the program's own threads; a fault goes to the
  // thread that made it, whatever its mask.
  sigset_t all, before;
  sigfillset(&all);
  for (int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) sigdelset(&all, fault);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  thread_ = std::thread([this, fd] {
    error_ = CurrentEnv().SyncData(fd);
    done_.store(true, std::memory_order_release);
  });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

int BackgroundSync::Finish() {
  if (thread_.joinable()) {
    thread_.join();
    if (failed_ == 0) failed_ = error_;
  }
  int failed = failed_;
  failed_ = 0;
  return failed;
}

}  // namespace recordmanager
