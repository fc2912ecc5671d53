/*
 * Defines the request mixes and runs one worker's share of them against an engine. The workers
 * meet through one block of memory: the shared struct, then a flag for each possible insert, then
 * the latencies, with offsets that follow from the number of operations. An insert takes a fresh
 * number, writes its record and then acknowledges it, while the other requests choose only among
 * acknowledged records. The caller must set the workload, counts and seed before any worker
 * starts.
 */
#include "kv_workload.h"

#include <sched.h>
#include <string.h>
#include <time.h>

#include "kv_record.h"

/* The shares in each row add up to 1. Request tests for insert, read, update and read-modify-write
   and treats what is left as a scan. */
static const KvWorkload kWorkloads[] = {
    {'A', 0.50, 0.50, 0, 0, 0, 0}, {'B', 0.95, 0.05, 0, 0, 0, 0}, {'C', 1.0, 0, 0, 0, 0, 0},
    {'D', 0.95, 0, 0.05, 0, 0, 1}, {'E', 0, 0, 0.05, 0.95, 0, 0}, {'F', 0.50, 0, 0, 0, 0.50, 0},
};

enum { kMaxScanLength = 100 };

const KvWorkload* KvFindWorkload(char name) {
  for (size_t i = 0; i < sizeof kWorkloads / sizeof kWorkloads[0]; i++)
    if (kWorkloads[i].name == name) return &kWorkloads[i];
  return NULL;
}

uint64_t KvNow(void) {
  /* The monotonic clock is not moved by changes to the time of day, so differences hold as
     durations. */
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

/* Each request could turn out to be an insert, so there is one flag for each operation. */
uint64_t KvInsertLimit(uint64_t operations) { return operations; }

/* Rounds up to a multiple of 64: a size of 130 gives 193 / 64 = 3, so 192. This also aligns the
   8-byte latencies that follow the flags. */
static size_t FlagsOffset(void) { return (sizeof(KvShared) + 63) / 64 * 64; }
static size_t LatenciesOffset(uint64_t operations) {
  return (FlagsOffset() + KvInsertLimit(operations) + 63) / 64 * 64;
}

size_t KvSharedSize(uint64_t operations) { return LatenciesOffset(operations) + operations * sizeof(uint64_t); }

static atomic_uchar* InsertFlags(KvShared* shared) { return (atomic_uchar*)((char*)shared + FlagsOffset()); }

uint64_t* KvLatencies(KvShared* shared, int worker, uint64_t* count) {
  /* The first `extra` workers take one request more. With 10 operations and 4 workers the shares
     are 3, 3, 2 and 2, starting at 0, 3, 6 and 8, so no two workers write the same slot. */
  uint64_t each = shared->operations / (uint64_t)shared->workers;
  uint64_t extra = shared->operations % (uint64_t)shared->workers;
  uint64_t first = each * (uint64_t)worker + ((uint64_t)worker < extra ? (uint64_t)worker : extra);
  *count = each + ((uint64_t)worker < extra);
  return (uint64_t*)((char*)shared + LatenciesOffset(shared->operations)) + first;
}

int KvMeet(KvShared* shared) {
  /* `ready` is never lowered, so a shared area serves a single meeting. */
  atomic_fetch_add(&shared->ready, 1);
  while (atomic_load(&shared->ready) < shared->workers) {
    if (atomic_load(&shared->failedToStart)) return 0;
    sched_yield();
  }
  return 1;
}

/* One worker's state: its random numbers and key choosers. */
typedef struct {
  const KvEngine* engine;
  KvHandle* handle;
  KvShared* shared;
  KvWorkerFigures* figures;
  KvRandom random;
  KvScrambled scrambled;
  KvZipfian latest;
  uint64_t version;
  /* For reads and scans only the key at the front is renewed; the rest keeps what an earlier
     request left. */
  uint8_t record[kKvRecordLength];
  uint8_t found[kKvRecordLength];
} Worker;

/* A visitor cannot stop the scan or return an error, so damage is noted here and reported after
   the scan ends. */
typedef struct {
  Worker* worker;
  int broken;
} ScanSink;

static void Absorb(Worker* worker, char kind, const uint8_t* record) {
  /* Mixing in the letter makes the same record count differently when read, scanned or not found.
     A whole record's length is read, so the pointer must lead to a full buffer even if only the
     key matters. */
  worker->figures->digest = KvDigest(worker->figures->digest ^ (uint8_t)kind, record, kKvRecordLength);
}

static void VisitScanned(const uint8_t* record, void* context) {
  ScanSink* sink = context;
  if (sink->worker->shared->checking) {
    sink->broken |= !KvRecordIntact(record);
    Absorb(sink->worker, 's', record);
  } else {
    sink->broken |= record[0] != 'u';
  }
}

/* The next existing record: the latest ones for D, else the scrambled
   zipfian, drawn again when it names a record not inserted yet. */
static uint64_t ChooseRecord(Worker* worker) {
  uint64_t present = atomic_load(&worker->shared->acknowledged);
  if (worker->shared->workload->latest) {
    uint64_t last = present - 1;
    /* Draw 0 is the newest record: with 1000 present, draws of 0 and 1 give records 999 and 998. */
    return last - KvZipfianNext(&worker->latest, &worker->random, last);
  }
  uint64_t index;
  /* The range includes room for inserts to come, hence the repeats. In a workload without inserts
     it equals the records present, and the first draw is accepted. */
  do index = KvScrambledNext(&worker->scrambled, &worker->random);
  while (index >= present);
  return index;
}

static void Acknowledge(KvShared* shared, uint64_t index) {
  atomic_uchar* flags = InsertFlags(shared);
  /* Inserts may finish out of order, so the count advances only over an unbroken run of flags. If
     1001 finishes before 1000, the count stays at 1000; when 1000 is flagged, it moves to 1002.
     The flag must be set before the count is read, or two workers could each leave the step to the
     other. */
  atomic_store(&flags[index - shared->records], 1);
  for (;;) {
    uint_fast64_t present = atomic_load(&shared->acknowledged);
    /* The limit is tested first, so that no flag past the last one is read. */
    if (present - shared->records >= KvInsertLimit(shared->operations) ||
        !atomic_load(&flags[present - shared->records]))
      return;
    /* The outcome needs no test: if the exchange fails, the loop loads the count again and decides
       afresh. */
    atomic_compare_exchange_weak(&shared->acknowledged, &present, present + 1);
  }
}

static int CheckedRead(Worker* worker, int result, const uint8_t* key) {
  /* A missing record is counted and the worker goes on; only other errors end its run. */
  if (result == kKvNotFound) {
    worker->figures->notFound++;
    Absorb(worker, 'n', key);
    return kKvDone;
  }
  if (result != kKvDone) return result;
  if (memcmp(worker->found, key, kKvKeyLength) != 0) return KvFail("read", "another key's record came back");
  if (worker->shared->checking) {
    if (!KvRecordIntact(worker->found)) return KvFail("read", "a record came back damaged");
    Absorb(worker, 'r', worker->found);
  }
  return kKvDone;
}

/* One request, timed into *latency; the record it writes is made first. */
static int Request(Worker* worker, uint64_t* latency) {
  const KvWorkload* workload = worker->shared->workload;
  const KvEngine* engine = worker->engine;
  /* One draw picks the kind by cutting [0, 1) into stretches, each share subtracted once ruled
     out. In F, 0.70 passes the read share of 0.50, leaves 0.20 and becomes a read-modify-write. */
  double choice = KvUniform(&worker->random);
  worker->version++;
  if (choice < workload->insert) {
    uint64_t index = atomic_fetch_add(&worker->shared->nextInsert, 1);
    KvRecordOf(index, worker->version, worker->record);
    uint64_t started = KvNow();
    int result = engine->insert(worker->handle, worker->record);
    *latency = KvNow() - started;
    if (result != kKvDone) return result == kKvNotFound ? kKvFailed : result;
    worker->figures->inserted++;
    /* Only after the engine has stored the record, since other workers may choose it from this
       moment. */
    Acknowledge(worker->shared, index);
    return kKvDone;
  }
  uint64_t index = ChooseRecord(worker);
  choice -= workload->insert;
  /* Reads and scans need just the key, so the cost of making a full record is spent only on
     writes. */
  if (choice < workload->read || choice >= workload->read + workload->update + workload->readModifyWrite)
    KvKeyOf(index, worker->record);
  else
    KvRecordOf(index, worker->version, worker->record);
  uint64_t started = KvNow();
  int result;
  if (choice < workload->read) {
    result = engine->read(worker->handle, worker->record, worker->found);
    *latency = KvNow() - started;
    return CheckedRead(worker, result, worker->record);
  }
  choice -= workload->read;
  if (choice < workload->update) {
    result = engine->update(worker->handle, worker->record);
    *latency = KvNow() - started;
    /* Unlike a read, an update that finds no record is passed on as it is and ends the worker's
       run. */
    return result;
  }
  choice -= workload->update;
  if (choice < workload->readModifyWrite) {
    result = engine->readModifyWrite(worker->handle, worker->record, worker->found);
    *latency = KvNow() - started;
    return CheckedRead(worker, result, worker->record);
  }
  /* The remainder is 0 to 99, so a scan asks for 1 to 100 records. */
  int length = 1 + (int)(KvNext(&worker->random) % kMaxScanLength), visited = 0;
  ScanSink sink = {worker, 0};
  result = engine->scan(worker->handle, worker->record, length, VisitScanned, &sink, &visited);
  *latency = KvNow() - started;
  if (result == kKvDone && sink.broken) return KvFail("scan", "a record came back damaged");
  if (worker->shared->checking) worker->figures->digest = KvDigest(worker->figures->digest, &visited, sizeof visited);
  return result;
}

void KvRunWorker(const KvEngine* engine, KvHandle* handle, KvShared* shared, int worker) {
  static Worker none;
  /* Starts from zeros, because a read that finds nothing digests the whole record buffer,
     including bytes not yet written. */
  Worker state = none;
  state.engine = engine;
  state.handle = handle;
  state.shared = shared;
  state.figures = &shared->figures[worker];
  /* Worker 0 counts up from 2^40 and worker 1 from 2 * 2^40, so versions stay distinct below 2^40
     requests each and never equal the load's 0. */
  state.version = (uint64_t)(worker + 1) << 40;
  /* The same seed repeats a worker's choices, yet each worker has its own stream: seed 7 gives
     worker 2 the number 7000023. */
  KvSeed(&state.random, shared->seed * 1000003u + (uint64_t)worker);
  /* As the benchmark does: room in the key space for twice the inserts expected. */
  uint64_t expected = (uint64_t)((double)shared->operations * shared->workload->insert * 2.0);
  KvScrambledStart(&state.scrambled, shared->records + expected);
  /* One less than the records, to match the item count ChooseRecord passes, so the sum grows only
     after inserts. */
  if (shared->workload->latest) KvZipfianStart(&state.latest, shared->records - 1, 0.99);
  uint64_t count = 0;
  uint64_t* latencies = KvLatencies(shared, worker, &count);
  /* Read after the generators are set up, so that summing zeta over the records is not timed. */
  state.figures->started = KvNow();
  for (uint64_t i = 0; i < count; i++) {
    if (Request(&state, &latencies[i]) != kKvDone) {
      state.figures->failed = 1;
      break;
    }
    /* A failed request is not counted, which keeps its latency out of the gathered figures. */
    state.figures->requests++;
  }
  state.figures->finished = KvNow();
}
