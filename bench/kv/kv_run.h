/* One run of a workload: its workers started as threads or processes on
   one store, met at the start, and their figures gathered. */
#ifndef BENCH_KV_KV_RUN_H
#define BENCH_KV_KV_RUN_H

#include <stdint.h>

#include "kv_engine.h"
#include "kv_workload.h"

typedef struct {
  const KvEngine* engine;
  const char* directory;
  uint64_t records; /* in the store before the run, numbered from 0 */
  const KvWorkload* workload;
  uint64_t operations;
  int workers;
  int processes;
  int syncEachWrite;
  uint64_t seed;
  int checking;
} KvCase;

typedef struct {
  uint64_t requests, notFound, inserted, digest;
  double seconds, perSecond;
  uint64_t p50, p99, p999, longest; /* nanoseconds */
} KvOutcome;

/* kKvDone when every worker made all its requests. */
int KvRunCase(const KvCase* run, KvOutcome* outcome);
void KvPrintOutcome(const KvCase* run, const KvOutcome* outcome);

typedef struct {
  uint64_t records, damaged, digest;
} KvTally;

/* Reads every record of the store in key order. */
int KvTallyStore(const KvEngine* engine, const char* directory, KvTally* tally);

#endif
