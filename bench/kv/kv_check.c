/*
 * Gives each engine the same seeded requests and compares what came back and what the stores hold
 * afterwards, then puts four workers at once on each store and counts its records. KvCheckEngines
 * leads: Prepare and RunSequence for one engine after another, CompareSteps over the figures they
 * left, then RunShared on the same stores. The `present` count of each engine links the runs,
 * since every run must be told how many records the earlier ones left. The order of the calls
 * therefore matters.
 */
#include "kv_check.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "kv_record.h"
#include "kv_run.h"
#include "kv_workload.h"

static const char kSequence[] = "ABCFDE";
/* The size of the string counts its closing zero byte, hence the minus 1: 7 bytes make 6 steps. A
   letter's place in kSequence is also the index of its Step and its offset from the seed. */
enum { kSteps = sizeof kSequence - 1, kMostEngines = 8, kSeed = 7 };

/* What one workload left behind: the requests made, a digest of the results, and the count and
   digest of the records in the store. CompareSteps needs all four to match. */
typedef struct {
  uint64_t requests, digest, records, storeDigest;
} Step;

static int Prepare(const KvEngine* engine, const char* directory, uint64_t records, char* path, size_t size) {
  KvPath(path, size, directory, engine->name);
  /* The mkdir fails when the engine's directory exists, so a store left by an earlier check is not
     loaded over. It makes one level, so `directory` itself must be there. */
  if (mkdir(path, 0755) != 0) return KvFail(path, errno == EEXIST ? "is there already" : strerror(errno));
  return engine->load(path, records, KvLoadRecord);
}

/* The workloads one after another on one worker, as the benchmark runs
   them, each run followed by a read of the whole store. */
static int RunSequence(const KvEngine* engine, const char* path, uint64_t* present, uint64_t operations, Step* steps) {
  for (int i = 0; i < kSteps; i++) {
    const KvWorkload* workload = KvFindWorkload(kSequence[i]);
    /* The seed depends on the step and not on the engine, 7 for A up to 12 for E, so every engine
       gets the same requests. One worker keeps their order fixed, which makes the digests
       comparable. */
    KvCase run = {engine, path, *present, workload, operations, 1, 0, 0, kSeed + (uint64_t)i, 1};
    KvOutcome outcome;
    KvTally tally;
    if (KvRunCase(&run, &outcome) != kKvDone || KvTallyStore(engine, path, &tally) != kKvDone) return kKvFailed;
    *present += outcome.inserted;
    if (tally.damaged > 0) return KvFail(engine->name, "a record was damaged");
    /* Folding in the count of keys not found makes an engine that misses a different number of
       them show up as a different result. */
    steps[i] = (Step){outcome.requests, outcome.digest ^ outcome.notFound, tally.records, tally.digest};
  }
  return kKvDone;
}

/* Several workers on one store, as threads or processes: every request
   made, every record there after. */
static int RunShared(const KvEngine* engine, const char* path, uint64_t* present, char name, int processes,
                     uint64_t operations) {
  const char* mode = processes ? "processes" : "threads";
  /* An engine that one process at a time may open passes this run without a line of output, and
     *present stays as it was. */
  if (processes && !engine->sharesBetweenProcesses) return 0;
  KvCase run = {engine, path, *present, KvFindWorkload(name), operations, 4, processes, 0, kSeed, 1};
  KvOutcome outcome;
  KvTally tally;
  int ran = KvRunCase(&run, &outcome) == kKvDone && KvTallyStore(engine, path, &tally) == kKvDone;
  /* With 2000 records before and 150 inserted by the run, the store must hold 2150. Digests are
     not compared here, because four workers may interleave differently each time. */
  uint64_t expected = *present + outcome.inserted;
  int good =
      ran && outcome.requests == operations && outcome.notFound == 0 && tally.records == expected && tally.damaged == 0;
  printf("check: %-8s %c, 4 %-9s %s: %llu requests, %llu records of %llu, %llu damaged\n", engine->name, name, mode,
         good ? "ok  " : "FAIL", (unsigned long long)outcome.requests, (unsigned long long)(ran ? tally.records : 0),
         (unsigned long long)expected, (unsigned long long)(ran ? tally.damaged : 0));
  *present = expected;
  return !good;
}

/* The first engine is the reference, so its own rows read "same". Each row that differs adds one
   to the result, however many of its fields differ. */
static int CompareSteps(const KvEngine* const* engines, int count, Step steps[][kSteps]) {
  int differences = 0;
  for (int i = 0; i < kSteps; i++) {
    for (int e = 0; e < count; e++) {
      Step* mine = &steps[e][i];
      Step* theirs = &steps[0][i];
      int same = mine->requests == theirs->requests && mine->digest == theirs->digest &&
                 mine->records == theirs->records && mine->storeDigest == theirs->storeDigest;
      differences += !same;
      printf("check: %-8s %c  %s  results %016llx, %llu records, store %016llx\n", engines[e]->name, kSequence[i],
             same ? "same" : "DIFFERENT", (unsigned long long)mine->digest, (unsigned long long)mine->records,
             (unsigned long long)mine->storeDigest);
    }
  }
  return differences;
}

int KvCheckEngines(const KvEngine* const* engines, int count, const char* directory, uint64_t records,
                   uint64_t operations) {
  static Step steps[kMostEngines][kSteps];
  char paths[kMostEngines][4096];
  uint64_t present[kMostEngines];
  if (count > kMostEngines) return KvFail("check", "too many engines");
  for (int e = 0; e < count; e++) {
    present[e] = records;
    /* An engine that cannot finish ends the check before any comparison, as its steps would be
       incomplete. */
    if (Prepare(engines[e], directory, records, paths[e], sizeof paths[e]) != kKvDone ||
        RunSequence(engines[e], paths[e], &present[e], operations, steps[e]) != kKvDone) {
      printf("check: %s could not run the workloads\n", engines[e]->name);
      return 1;
    }
  }
  int failures = CompareSteps(engines, count, steps);
  for (int e = 0; e < count; e++) {
    failures += RunShared(engines[e], paths[e], &present[e], 'A', 0, operations);
    failures += RunShared(engines[e], paths[e], &present[e], 'D', 0, operations);
    failures += RunShared(engines[e], paths[e], &present[e], 'A', 1, operations);
    failures += RunShared(engines[e], paths[e], &present[e], 'C', 1, operations);
  }
  printf("check: %s\n", failures == 0 ? "every engine agrees" : "FAILED");
  return failures == 0 ? 0 : 1;
}
