#include "tools/side_by_side.h"

#include <pthread.h>
#include <signal.h>

#include <initializer_list>
#include <vector>

namespace rmutil {
namespace {

struct Piece {
  const std::function<void(size_t)>* work = nullptr;
  size_t number = 0;
  pthread_t thread{};
  bool started = false;
};

void* RunPiece(void* argument) {
  const Piece& piece = *static_cast<const Piece*>(argument);
  (*piece.work)(piece.number);
  return nullptr;
}

// Signals stay with the main thread (Ctrl-C, a closed pipe); a fault goes
// to the thread that made it, whatever its mask, and blocked it would end
// the program without the guard's word on a mapped file cut short.
int StartThread(pthread_t& thread, Piece& piece) {
  sigset_t all, before;
  sigfillset(&all);
  for (int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) sigdelset(&all, fault);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  int error = pthread_create(&thread, nullptr, RunPiece, &piece);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return error;
}

}  // namespace

void RunSideBySide(size_t count, const std::function<void(size_t)>& work) {
  std::vector<Piece> pieces(count);
  for (size_t i = 1; i < count; ++i) {
    pieces[i].work = &work;
    pieces[i].number = i;
    pieces[i].started = StartThread(pieces[i].thread, pieces[i]) == 0;
  }
  if (count > 0) work(0);
  for (size_t i = 1; i < count; ++i) {
    if (pieces[i].started) {
      pthread_join(pieces[i].thread, nullptr);
    } else {
      work(i);
    }
  }
}

}  // namespace rmutil
