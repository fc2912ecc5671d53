// Starts the threads the record manager runs its background work on.
#pragma once

#include <pthread.h>

namespace recordmanager {

// Starts `run(argument)` on a thread of its own with every signal but the
// faults blocked: the program's signal handlers run on its own thread,
// never on one of these. Returns 0 or the error pthread_create gave.
int StartBackgroundThread(pthread_t& thread, void* (*run)(void*), void* argument);

}  // namespace recordmanager
