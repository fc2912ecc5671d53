/* What the key-value driver asks of each engine it measures: a store
   opened once in each process, a handle for each worker (thread), and the
   five requests of the standard workloads. Every record is kKvRecordLength
   bytes whose first kKvKeyLength bytes are its unique key; each engine
   keeps the key and the rest of the record, so all of them hold the same
   bytes. A request returns kKvDone, kKvNotFound (a read of a key not
   there) or kKvFailed, having said on standard error what failed. */
#ifndef BENCH_KV_KV_ENGINE_H
#define BENCH_KV_KV_ENGINE_H

#include <stddef.h>
#include <stdint.h>

enum { kKvKeyLength = 24, kKvRecordLength = 1000, kKvValueLength = kKvRecordLength - kKvKeyLength };

enum { kKvDone = 0, kKvNotFound = 1, kKvFailed = -1 };

typedef struct KvStore KvStore;
typedef struct KvHandle KvHandle;

/* Called by a scan for each record it reads, in key order. */
typedef void (*KvVisit)(const uint8_t* record, void* context);
/* Writes the bulk load's record number `index` into `record`. */
typedef void (*KvMakeRecord)(uint64_t index, uint8_t* record);

typedef struct {
  const char* name;
  /* 1 when several processes may open one store at once. */
  int sharesBetweenProcesses;
  /* Makes a fresh store in the empty directory `directory` holding records
     0 to count-1, the quickest way the engine offers. */
  int (*load)(const char* directory, uint64_t count, KvMakeRecord make);
  /* Opens the store of `directory`; syncEachWrite asks that every write
     be on the disk before it returns, otherwise that it reach the
     operating system (a crash of the program loses nothing reported). */
  KvStore* (*openStore)(const char* directory, int syncEachWrite);
  void (*closeStore)(KvStore* store);
  KvHandle* (*openHandle)(KvStore* store);
  void (*closeHandle)(KvHandle* handle);
  int (*read)(KvHandle* handle, const uint8_t* key, uint8_t* record);
  /* Replaces the record of the key that `record` begins with. */
  int (*update)(KvHandle* handle, const uint8_t* record);
  int (*insert)(KvHandle* handle, const uint8_t* record);
  /* Reads the record of `record`'s key into `old`, then writes `record`. */
  int (*readModifyWrite)(KvHandle* handle, const uint8_t* record, uint8_t* old);
  /* Reads up to `count` records from the first key at or after `key`;
   *visited is how many there were. */
  int (*scan)(KvHandle* handle, const uint8_t* key, int count, KvVisit visit, void* context, int* visited);
  /* Reads every record in key order; *count is how many. */
  int (*walk)(KvHandle* handle, KvVisit visit, void* context, uint64_t* count);
} KvEngine;

extern const KvEngine kBbsrmEngine;
extern const KvEngine kLmdbEngine;
extern const KvEngine kLeveldbEngine;
extern const KvEngine kSqliteEngine;

/* Says "kv: what: detail" on standard error and returns kKvFailed. */
int KvFail(const char* what, const char* detail);
/* `name` inside `directory`, in a buffer of the caller. */
void KvPath(char* path, size_t size, const char* directory, const char* name);

#endif
