/*
 * Spreads pieces of work over threads, with piece 0 run on the calling thread, and returns once
 * all are done; a piece whose thread could not be started is run by the caller in the joining
 * loop.
 */
#include "recordmanager/side_by_side.h"

#include <pthread.h>

#include <vector>

#include "recordmanager/background_thread.h"

namespace recordmanager {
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

}  // namespace

void RunSideBySide(size_t count, const std::function<void(size_t)>& work) {
  // Sized once and not grown afterwards, because each thread reads its own element through a
  // pointer until it is joined.
  std::vector<Piece> pieces(count);
  for (size_t i = 1; i < count; ++i) {
    pieces[i].work = &work;
    pieces[i].number = i;
    pieces[i].started = StartBackgroundThread(pieces[i].thread, RunPiece, &pieces[i]) == 0;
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

}  // namespace recordmanager
