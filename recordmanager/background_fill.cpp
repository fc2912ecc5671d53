/*
 * Start queues a job and one worker thread takes jobs in order, calling fill_ on each with the
 * mutex released. The condition changed_ announces both new work and finished work. Finish blocks
 * until its descriptor is neither queued nor being filled.
 */
#include "recordmanager/background_fill.h"

#include "recordmanager/background_thread.h"

namespace recordmanager {

BackgroundFills::~BackgroundFills() {
  pthread_mutex_lock(&mutex_);
  stopping_ = true;
  pthread_cond_broadcast(&changed_);
  pthread_mutex_unlock(&mutex_);
  if (started_) pthread_join(worker_, nullptr);
}

void* BackgroundFills::Work(void* argument) {
  static_cast<BackgroundFills*>(argument)->RunJobs();
  return nullptr;
}

// Runs the fills in the order they were started, until the fills go and none is left.
void BackgroundFills::RunJobs() {
  pthread_mutex_lock(&mutex_);
  for (;;) {
    while (queued_.empty() && !stopping_) pthread_cond_wait(&changed_, &mutex_);
    // Empty here means stopping_ is set, so jobs still queued at destruction run before the thread
    // ends.
    if (queued_.empty()) break;
    const Job job = queued_.front();
    queued_.pop_front();
    // Set before the mutex is released: the job has left queued_, and Pending would otherwise miss
    // it while fill_ runs.
    fillingFd_ = job.fd;
    pthread_mutex_unlock(&mutex_);
    fill_(job.fd, job.offset, job.length);
    pthread_mutex_lock(&mutex_);
    fillingFd_ = -1;
    pthread_cond_broadcast(&changed_);
  }
  pthread_mutex_unlock(&mutex_);
}

bool BackgroundFills::Pending(int fd) const {
  if (fillingFd_ == fd) return true;
  for (const Job& job : queued_) {
    if (job.fd == fd) return true;
  }
  return false;
}

void BackgroundFills::Start(int fd, uint64_t offset, uint64_t length) {
  Finish(fd);
  pthread_mutex_lock(&mutex_);
  if (!started_ && !noThread_) {
    started_ = StartBackgroundThread(worker_, &Work, this) == 0;
    noThread_ = !started_;
  }
  const bool here = noThread_ || stopping_;
  if (!here) {
    queued_.push_back(Job{fd, offset, length});
    // Wakes all waiters, because a single signal could go to a thread in Finish and leave the
    // worker asleep.
    pthread_cond_broadcast(&changed_);
  }
  pthread_mutex_unlock(&mutex_);
  if (here) fill_(fd, offset, length);
}

void BackgroundFills::Finish(int fd) {
  pthread_mutex_lock(&mutex_);
  while (Pending(fd)) pthread_cond_wait(&changed_, &mutex_);
  pthread_mutex_unlock(&mutex_);
}

}  // namespace recordmanager
