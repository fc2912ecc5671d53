/*
 * Carries out one measured run and, separately, reads a whole store back to judge its contents. A
 * run maps one shared area, fills in its settings, and only then starts the workers, as threads on
 * one open store or as processes that each open their own. Each worker opens a handle, waits for
 * the others and leaves its figures in its own slot. Once all have ended, the figures are merged
 * and the area is unmapped, so nothing may point into it afterwards.
 */
#include "kv_run.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kv_record.h"

/* One thread's arguments. They live in the frame of RunThreads, which joins the threads it started
   before it returns. */
typedef struct {
  const KvCase* run;
  KvStore* store;
  KvShared* shared;
  int worker;
} WorkerStart;

/* A worker of an open store: its own handle, the meeting, its requests. */
static void WorkOnStore(const KvCase* run, KvStore* store, KvShared* shared, int worker) {
  KvHandle* handle = run->engine->openHandle(store);
  if (handle == NULL) {
    /* Releases the workers waiting in KvMeet: this one will not be counted there, so they would
       otherwise wait forever. */
    atomic_store(&shared->failedToStart, 1);
    shared->figures[worker].failed = 1;
    return;
  }
  if (KvMeet(shared))
    KvRunWorker(run->engine, handle, shared, worker);
  else
    shared->figures[worker].failed = 1;
  run->engine->closeHandle(handle);
}

static void* ThreadMain(void* argument) {
  WorkerStart* start = argument;
  WorkOnStore(start->run, start->store, start->shared, start->worker);
  return NULL;
}

static int RunThreads(const KvCase* run, KvShared* shared) {
  KvStore* store = run->engine->openStore(run->directory, run->syncEachWrite);
  if (store == NULL) return kKvFailed;
  pthread_t threads[kKvMaxWorkers];
  WorkerStart starts[kKvMaxWorkers];
  int started = 0;
  for (; started < run->workers; started++) {
    starts[started] = (WorkerStart){run, store, shared, started};
    if (pthread_create(&threads[started], NULL, ThreadMain, &starts[started]) != 0) {
      /* The threads already started wait for the full number of workers; the flag lets them leave,
         so that the joins below can end. */
      atomic_store(&shared->failedToStart, 1);
      KvFail("pthread_create", "no thread");
      break;
    }
  }
  /* Only threads that were created are joined, and all of them before the store their handles
     belong to is closed. */
  for (int i = 0; i < started; i++) pthread_join(threads[i], NULL);
  run->engine->closeStore(store);
  return started == run->workers ? kKvDone : kKvFailed;
}

/* Each process opens the store itself: no engine lets a child use what
   its parent opened. */
static int RunProcesses(const KvCase* run, KvShared* shared) {
  pid_t children[kKvMaxWorkers];
  int started = 0, result = kKvDone;
  for (; started < run->workers; started++) {
    /* Text still buffered here would be copied into the child and printed twice. */
    fflush(NULL);
    children[started] = fork();
    if (children[started] == 0) {
      KvStore* store = run->engine->openStore(run->directory, run->syncEachWrite);
      if (store == NULL) {
        atomic_store(&shared->failedToStart, 1);
        _exit(1);
      }
      WorkOnStore(run, store, shared, started);
      run->engine->closeStore(store);
      /* _exit does not flush the stdio buffers, so the child's messages are written out first. The
         exit status then carries the worker's failed flag to the parent. */
      fflush(NULL);
      _exit(shared->figures[started].failed);
    }
    if (children[started] < 0) {
      atomic_store(&shared->failedToStart, 1);
      result = KvFail("fork", "no process");
      break;
    }
  }
  for (int i = 0; i < started; i++) {
    int status = 0;
    /* A child ended by a signal counts as failed too. The loop goes on after a failure, so that
       each child is waited for. */
    if (waitpid(children[i], &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) result = kKvFailed;
  }
  return result;
}

static int Earlier(const void* left, const void* right) {
  uint64_t a = *(const uint64_t*)left, b = *(const uint64_t*)right;
  /* Comparing instead of subtracting, since a 64-bit difference does not fit the int that qsort
     expects. */
  return (a > b) - (a < b);
}

static uint64_t Percentile(const uint64_t* sorted, uint64_t count, double share) {
  if (count == 0) return 0;
  /* The nearest rank, rounded up: for 10 values a share of 0.99 gives 9.9 + 0.999999, so rank 10,
     the last one. Adding slightly less than 1 keeps a whole product in place: 0.50 of 10 stays
     rank 5, at index 4. */
  uint64_t rank = (uint64_t)(share * (double)count + 0.999999);
  return sorted[(rank == 0 ? 1 : rank) - 1];
}

static void Gather(KvShared* shared, KvOutcome* outcome) {
  memset(outcome, 0, sizeof *outcome);
  uint64_t first = UINT64_MAX, last = 0;
  /* At least one element is asked for, so that NULL means a failed allocation and not an empty
     run. */
  uint64_t* all = malloc((shared->operations > 0 ? shared->operations : 1) * sizeof *all);
  for (int worker = 0; worker < shared->workers; worker++) {
    KvWorkerFigures* figures = &shared->figures[worker];
    uint64_t count = 0;
    uint64_t* latencies = KvLatencies(shared, worker, &count);
    /* A worker that stopped early filled only the first part of its share, so just its completed
       requests are copied. outcome->requests is the place to copy to and must be raised after the
       copy. */
    if (all != NULL) memcpy(all + outcome->requests, latencies, figures->requests * sizeof *all);
    outcome->requests += figures->requests;
    outcome->notFound += figures->notFound;
    outcome->inserted += figures->inserted;
    /* Folding by worker number makes the result independent of which worker finished first. */
    outcome->digest = KvDigest(outcome->digest, &figures->digest, sizeof figures->digest);
    if (figures->started < first) first = figures->started;
    if (figures->finished > last) last = figures->finished;
  }
  outcome->seconds = last > first ? (double)(last - first) / 1e9 : 0;
  outcome->perSecond = outcome->seconds > 0 ? (double)outcome->requests / outcome->seconds : 0;
  /* Without memory for sorting, the counts and rates stand and the percentiles stay 0. */
  if (all == NULL) return;
  qsort(all, outcome->requests, sizeof *all, Earlier);
  outcome->p50 = Percentile(all, outcome->requests, 0.50);
  outcome->p99 = Percentile(all, outcome->requests, 0.99);
  outcome->p999 = Percentile(all, outcome->requests, 0.999);
  outcome->longest = outcome->requests > 0 ? all[outcome->requests - 1] : 0;
  free(all);
}

int KvRunCase(const KvCase* run, KvOutcome* outcome) {
  size_t size = KvSharedSize(run->operations);
  /* Shared, so that forked children write into the parent's pages. Anonymous memory starts as
     zeros, which the insert flags, the figures and the meeting's counters rely on. */
  KvShared* shared = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return KvFail("mmap", "no memory for the run's figures");
  shared->workload = run->workload;
  shared->records = run->records;
  shared->operations = run->operations;
  shared->seed = run->seed;
  shared->workers = run->workers;
  shared->checking = run->checking;
  /* The loaded records are numbered from 0 to records - 1, so the first insert takes the number
     `records`. */
  atomic_init(&shared->nextInsert, run->records);
  atomic_init(&shared->acknowledged, run->records);
  int result = run->processes ? RunProcesses(run, shared) : RunThreads(run, shared);
  Gather(shared, outcome);
  /* Threads have no exit status, so a request that failed in one shows only in its flag. */
  for (int worker = 0; worker < run->workers; worker++)
    if (shared->figures[worker].failed) result = kKvFailed;
  munmap(shared, size);
  return result;
}

void KvPrintOutcome(const KvCase* run, const KvOutcome* outcome) {
  printf(
      "kv run engine=%s workload=%c workers=%d mode=%s durability=%s records=%llu requests=%llu seconds=%.4f "
      "per_second=%.0f p50_us=%.2f p99_us=%.2f p999_us=%.2f longest_us=%.1f not_found=%llu inserted=%llu\n",
      run->engine->name, run->workload->name, run->workers, run->processes ? "processes" : "threads",
      run->syncEachWrite ? "sync" : "nosync", (unsigned long long)run->records, (unsigned long long)outcome->requests,
      outcome->seconds, outcome->perSecond, (double)outcome->p50 / 1e3, (double)outcome->p99 / 1e3,
      (double)outcome->p999 / 1e3, (double)outcome->longest / 1e3, (unsigned long long)outcome->notFound,
      (unsigned long long)outcome->inserted);
  fflush(stdout);
}

/* `previous` means something only once the tally has counted a record. */
typedef struct {
  KvTally* tally;
  uint8_t previous[kKvKeyLength];
  int disordered;
} TallySink;

static void TallyRecord(const uint8_t* record, void* context) {
  TallySink* sink = context;
  sink->tally->damaged += !KvRecordIntact(record);
  /* Equal keys count as disorder as well, so a duplicate is caught. The count is raised further
     down because zero marks the first record, which has nothing before it. */
  if (sink->tally->records > 0 && memcmp(sink->previous, record, kKvKeyLength) >= 0) sink->disordered = 1;
  memcpy(sink->previous, record, kKvKeyLength);
  sink->tally->records++;
  sink->tally->digest = KvDigest(sink->tally->digest, record, kKvRecordLength);
}

int KvTallyStore(const KvEngine* engine, const char* directory, KvTally* tally) {
  memset(tally, 0, sizeof *tally);
  KvStore* store = engine->openStore(directory, 0);
  if (store == NULL) return kKvFailed;
  KvHandle* handle = engine->openHandle(store);
  int result = kKvFailed;
  if (handle != NULL) {
    TallySink sink = {tally, {0}, 0};
    uint64_t count = 0;
    result = engine->walk(handle, TallyRecord, &sink, &count);
    /* A failed walk keeps its own error. Damaged records do not change the result; the caller
       finds them in the tally. */
    if (result == kKvDone && sink.disordered) result = KvFail(engine->name, "the records are not in key order");
    engine->closeHandle(handle);
  }
  engine->closeStore(store);
  return result;
}
