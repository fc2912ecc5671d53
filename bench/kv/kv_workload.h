/* The six standard workloads and one worker's run of one of them. The
   workers of a run, threads of one process or processes, share a
   KvShared in memory mapped shared, where they meet before starting,
   draw the numbers of the records they insert, and leave their figures. */
#ifndef BENCH_KV_KV_WORKLOAD_H
#define BENCH_KV_KV_WORKLOAD_H

#include <stdatomic.h>
#include <stdint.h>

#include "kv_engine.h"

typedef struct {
  char name;
  /* Shares of the requests; they add up to 1. */
  double read, update, insert, scan, readModifyWrite;
  /* Reads choose the latest records (D) rather than the scrambled zipfian. */
  int latest;
} KvWorkload;

/* The workload named A to F, or NULL. */
const KvWorkload* KvFindWorkload(char name);

enum { kKvMaxWorkers = 16 };

typedef struct {
  uint64_t started, finished; /* CLOCK_MONOTONIC nanoseconds */
  uint64_t requests, notFound, inserted;
  uint64_t digest;
  int failed;
} KvWorkerFigures;

typedef struct {
  const KvWorkload* workload;
  uint64_t records;    /* loaded before the run */
  uint64_t operations; /* in all */
  uint64_t seed;
  int workers;
  int checking; /* digest every result and check every record read */
  atomic_int ready;
  atomic_int failedToStart;
  atomic_uint_fast64_t nextInsert;
  /* Every record numbered below it is inserted. */
  atomic_uint_fast64_t acknowledged;
  KvWorkerFigures figures[kKvMaxWorkers];
  /* Followed by one flag for each insert the run may make, then the
     latencies of every request (nanoseconds), worker by worker. */
} KvShared;

/* The most inserts a run of `operations` requests can make. */
uint64_t KvInsertLimit(uint64_t operations);
/* Bytes of the shared block, flags and latencies included. */
size_t KvSharedSize(uint64_t operations);
/* The latencies of worker `worker`, and how many requests it makes. */
uint64_t* KvLatencies(KvShared* shared, int worker, uint64_t* count);

/* Waits for every worker to be ready; 0 when one of them failed to. */
int KvMeet(KvShared* shared);
/* Runs worker `worker`'s share of the requests on its handle. */
void KvRunWorker(const KvEngine* engine, KvHandle* handle, KvShared* shared, int worker);

uint64_t KvNow(void);

#endif
