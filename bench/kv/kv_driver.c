/* The key-value driver: the six standard workloads over this library,
   LMDB, LevelDB and SQLite, each set up as its own best users would (see
   each kv_ENGINE.c). One line of figures a run, for bench/run.py.

     kv_driver load ENGINE DIRECTORY RECORDS
         a fresh store of RECORDS records in the empty DIRECTORY
     kv_driver run ENGINE DIRECTORY RECORDS WORKLOAD OPERATIONS WORKERS threads|processes nosync|sync
         OPERATIONS requests of workload A to F shared by WORKERS threads
         (each with its own handle) or processes, on a store of RECORDS
         records (the load's and those that earlier runs inserted)
     kv_driver count ENGINE DIRECTORY
         how many records the store holds and how many of them are damaged
     kv_driver check DIRECTORY [RECORDS OPERATIONS]
         every engine given the same requests returns the same records

   Exit 0 when the run did what it was asked, 1 when it did not (a check
   that found a difference, a request refused), 2 on bad arguments. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "kv_check.h"
#include "kv_engine.h"
#include "kv_record.h"
#include "kv_run.h"
#include "kv_workload.h"

static const KvEngine* const kEngines[] = {&kBbsrmEngine, &kLmdbEngine, &kLeveldbEngine, &kSqliteEngine};
enum { kEngineCount = sizeof kEngines / sizeof kEngines[0] };

int KvFail(const char* what, const char* detail) {
  fprintf(stderr, "kv: %s: %s\n", what, detail);
  return kKvFailed;
}

void KvPath(char* path, size_t size, const char* directory, const char* name) {
  snprintf(path, size, "%s/%s", directory, name);
}

static const KvEngine* FindEngine(const char* name) {
  for (int i = 0; i < kEngineCount; i++)
    if (strcmp(kEngines[i]->name, name) == 0) return kEngines[i];
  return NULL;
}

static int Usage(void) {
  fprintf(stderr,
          "usage: kv_driver load ENGINE DIRECTORY RECORDS\n"
          "       kv_driver run ENGINE DIRECTORY RECORDS WORKLOAD OPERATIONS WORKERS threads|processes "
          "nosync|sync\n"
          "       kv_driver count ENGINE DIRECTORY\n"
          "       kv_driver check DIRECTORY [RECORDS OPERATIONS]\n"
          "engines: bbsrm lmdb leveldb sqlite; workloads: A B C D E F\n");
  return 2;
}

static int Number(const char* text, uint64_t* value) {
  char* end = NULL;
  errno = 0;
  unsigned long long parsed = strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed == 0) return 0;
  *value = parsed;
  return 1;
}

static int Load(const KvEngine* engine, const char* directory, uint64_t records) {
  uint64_t started = KvNow();
  if (engine->load(directory, records, KvLoadRecord) != kKvDone) return 1;
  printf("kv load engine=%s records=%llu seconds=%.3f\n", engine->name, (unsigned long long)records,
         (double)(KvNow() - started) / 1e9);
  return 0;
}

static int Run(const KvEngine* engine, char** argv) {
  uint64_t records = 0, operations = 0, workers = 0;
  const KvWorkload* workload = strlen(argv[5]) == 1 ? KvFindWorkload(argv[5][0]) : NULL;
  int processes = strcmp(argv[8], "processes") == 0, sync = strcmp(argv[9], "sync") == 0;
  /* The latest-records generator needs two records to choose between. */
  if (!Number(argv[4], &records) || records < 2 || workload == NULL || !Number(argv[6], &operations) ||
      !Number(argv[7], &workers) || workers > kKvMaxWorkers || (!processes && strcmp(argv[8], "threads") != 0) ||
      (!sync && strcmp(argv[9], "nosync") != 0))
    return Usage();
  KvCase run = {engine, argv[3], records, workload, operations, (int)workers, processes, sync, 1, 0};
  if (processes && !engine->sharesBetweenProcesses) {
    printf("kv unsupported engine=%s reason=one-process-at-a-time\n", engine->name);
    return 0;
  }
  KvOutcome outcome;
  if (KvRunCase(&run, &outcome) != kKvDone) return 1;
  KvPrintOutcome(&run, &outcome);
  return 0;
}

static int Count(const KvEngine* engine, const char* directory) {
  KvTally tally;
  if (KvTallyStore(engine, directory, &tally) != kKvDone) return 1;
  printf("kv count engine=%s records=%llu damaged=%llu digest=%016llx\n", engine->name,
         (unsigned long long)tally.records, (unsigned long long)tally.damaged, (unsigned long long)tally.digest);
  return tally.damaged > 0;
}

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  if (strcmp(argv[1], "check") == 0 && (argc == 3 || argc == 5)) {
    uint64_t records = 2000, operations = 3000;
    if (argc == 5 && (!Number(argv[3], &records) || records < 2 || !Number(argv[4], &operations))) return Usage();
    return KvCheckEngines(kEngines, kEngineCount, argv[2], records, operations);
  }
  const KvEngine* engine = FindEngine(argv[2]);
  if (engine == NULL) return Usage();
  uint64_t records = 0;
  if (strcmp(argv[1], "load") == 0 && argc == 5 && Number(argv[4], &records)) return Load(engine, argv[3], records);
  if (strcmp(argv[1], "run") == 0 && argc == 10) return Run(engine, argv);
  if (strcmp(argv[1], "count") == 0 && argc == 4) return Count(engine, argv[3]);
  return Usage();
}
