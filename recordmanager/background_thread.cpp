#include "recordmanager/background_thread.h"

#include <signal.h>

#include <initializer_list>

namespace recordmanager {

int StartBackgroundThread(pthread_t& thread, void* (*run)(void*), void* argument) {
  sigset_t all, before;
  sigfillset(&all);
  // A fault goes to the thread that made it, whatever its mask; blocked,
  // it would end the program without the guard's word on a mapped file
  // cut short under it (see mapping_guard.h).
  for (int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) sigdelset(&all, fault);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  int error = pthread_create(&thread, nullptr, run, argument);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return error;
}

}  // namespace recordmanager
