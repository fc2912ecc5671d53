/*
 * Starts a thread with signals blocked by blocking them in the caller around pthread_create,
 * because a new thread inherits its creator's mask.
 */
#include "platform/recordmanager/background_thread.h"

#include <signal.h>

namespace recordmanager {

int StartBackgroundThread(pthread_t& thread, void* (*run)(void*), void* argument) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  int error = pthread_create(&thread, nullptr, run, argument);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return error;
}

}  // namespace recordmanager
