/* LMDB as the driver's engine: one environment for each process, opened
   with MDB_NOTLS so that each worker keeps a read transaction of its own,
   reset after each read and renewed before the next; a write transaction
   for each write. Without MDB_WRITEMAP a commit writes its pages with
   pwrite, so MDB_NOSYNC leaves them to the system (a crash of the program
   loses nothing committed); syncEachWrite keeps LMDB's default, a sync at
   every commit. */
#include <lmdb.h>
#include <stdlib.h>
#include <string.h>

#include "kv_engine.h"

/* Room for 10^6 records and what the workloads insert, many times over;
   the file grows only as far as its pages are used. */
static const size_t kMapSize = (size_t)64 << 30;

/* The database handle is opened once with the environment and then serves the transactions of all
   workers in the process. */
struct KvStore {
  MDB_env* env;
  MDB_dbi dbi;
};

struct KvHandle {
  KvStore* store;
  /* Begun once and used again for each read. Between reads it is reset, so that an idle worker
     does not hold on to an old snapshot, which would keep writers from reusing its pages. */
  MDB_txn* reader;
};

static int Failed(const char* what, int code) { return KvFail(what, mdb_strerror(code)); }

static MDB_env* OpenEnvironment(const char* directory, unsigned int flags) {
  MDB_env* env = NULL;
  int code = mdb_env_create(&env);
  /* Each step runs only if the one before succeeded, and the first failing code reaches the
     message. The map size is set before the open, so that the open maps the full size. */
  if (code == MDB_SUCCESS) code = mdb_env_set_mapsize(env, kMapSize);
  if (code == MDB_SUCCESS) code = mdb_env_open(env, directory, flags | MDB_NOTLS, 0644);
  if (code == MDB_SUCCESS) return env;
  Failed(directory, code);
  /* LMDB wants the environment closed even when its open failed; it is NULL only when the create
     itself failed. */
  if (env != NULL) mdb_env_close(env);
  return NULL;
}

static int OpenDatabase(MDB_env* env, MDB_dbi* dbi) {
  MDB_txn* txn = NULL;
  int code = mdb_txn_begin(env, NULL, 0, &txn);
  if (code != MDB_SUCCESS) return Failed("mdb_txn_begin", code);
  /* No name means the main database of the environment. The handle becomes usable by other
     transactions once this one commits, which is why a commit follows although no record was
     written. */
  code = mdb_dbi_open(txn, NULL, 0, dbi);
  if (code != MDB_SUCCESS) {
    mdb_txn_abort(txn);
    return Failed("mdb_dbi_open", code);
  }
  /* A commit frees the transaction whether or not it succeeds, so no abort follows a failed one,
     here or in Write. */
  code = mdb_txn_commit(txn);
  return code == MDB_SUCCESS ? kKvDone : Failed("mdb_txn_commit", code);
}

/* Points into the caller's record without copying, so the record must stay unchanged until the put
   returns. The cast drops const because MDB_val has no const pointer; these puts do not write
   through it. */
static MDB_val KeyOf(const uint8_t* record) { return (MDB_val){kKvKeyLength, (void*)record}; }
static MDB_val ValueOf(const uint8_t* record) { return (MDB_val){kKvValueLength, (void*)(record + kKvKeyLength)}; }

/* What LMDB returns points into its map and is good only while the transaction lasts, so callers
   copy before they reset or end it. The fixed lengths rely on every pair having been stored
   through KeyOf and ValueOf. */
static void CopyOut(const MDB_val* key, const MDB_val* value, uint8_t* record) {
  memcpy(record, key->mv_data, kKvKeyLength);
  memcpy(record + kKvKeyLength, value->mv_data, kKvValueLength);
}

/* The load: one write transaction for each 10,000 records. */
static int LmdbLoad(const char* directory, uint64_t count, KvMakeRecord make) {
  MDB_env* env = OpenEnvironment(directory, MDB_NOSYNC);
  MDB_dbi dbi;
  if (env == NULL) return kKvFailed;
  if (OpenDatabase(env, &dbi) != kKvDone) {
    mdb_env_close(env);
    return kKvFailed;
  }
  int code = MDB_SUCCESS;
  uint8_t record[kKvRecordLength];
  /* The inner loop moves `index` on, so each outer turn is one transaction: 25,000 records take
     three, of 10,000, 10,000 and 5,000. */
  for (uint64_t index = 0; index < count && code == MDB_SUCCESS;) {
    MDB_txn* txn = NULL;
    code = mdb_txn_begin(env, NULL, 0, &txn);
    for (uint64_t end = index + 10000; code == MDB_SUCCESS && index < count && index < end; index++) {
      make(index, record);
      MDB_val key = KeyOf(record), value = ValueOf(record);
      /* With MDB_NOOVERWRITE a repeated key is an error, which stops the load instead of quietly
         leaving fewer records than `count`. */
      code = mdb_put(txn, dbi, &key, &value, MDB_NOOVERWRITE);
    }
    /* A failed put leaves a transaction to abort, whereas a failed begin leaves `txn` NULL and
       nothing to undo. */
    if (code == MDB_SUCCESS)
      code = mdb_txn_commit(txn);
    else if (txn != NULL)
      mdb_txn_abort(txn);
  }
  /* The commits above were not synced, so the load ends with one flush. The 1 forces it; without
     that, LMDB would skip the flush in an MDB_NOSYNC environment. */
  if (code == MDB_SUCCESS) code = mdb_env_sync(env, 1);
  mdb_env_close(env);
  return code == MDB_SUCCESS ? kKvDone : Failed("lmdb load", code);
}

static KvStore* LmdbOpenStore(const char* directory, int syncEachWrite) {
  KvStore* store = calloc(1, sizeof *store);
  if (store == NULL) return NULL;
  store->env = OpenEnvironment(directory, syncEachWrite ? 0 : MDB_NOSYNC);
  /* OpenDatabase runs only on an open environment, so the cleanup has two cases: no environment at
     all, or one that must be closed. */
  if (store->env == NULL || OpenDatabase(store->env, &store->dbi) != kKvDone) {
    if (store->env != NULL) mdb_env_close(store->env);
    free(store);
    return NULL;
  }
  return store;
}

/* The handles must be closed before this, since their read transactions belong to the environment. */
static void LmdbCloseStore(KvStore* store) {
  mdb_env_close(store->env);
  free(store);
}

static KvHandle* LmdbOpenHandle(KvStore* store) {
  KvHandle* handle = calloc(1, sizeof *handle);
  if (handle == NULL) return NULL;
  handle->store = store;
  int code = mdb_txn_begin(store->env, NULL, MDB_RDONLY, &handle->reader);
  if (code != MDB_SUCCESS) {
    Failed("mdb_txn_begin", code);
    free(handle);
    return NULL;
  }
  /* LmdbRead and Visit begin with a renew, which LMDB allows only on a reset transaction, so a new
     handle is put in that state at once. */
  mdb_txn_reset(handle->reader);
  return handle;
}

static void LmdbCloseHandle(KvHandle* handle) {
  mdb_txn_abort(handle->reader);
  free(handle);
}

static int LmdbRead(KvHandle* handle, const uint8_t* key, uint8_t* record) {
  /* The renew takes a new snapshot, so the read sees whatever was committed before it, this
     worker's own writes included. */
  int code = mdb_txn_renew(handle->reader);
  if (code != MDB_SUCCESS) return Failed("mdb_txn_renew", code);
  MDB_val keyValue = {kKvKeyLength, (void*)key}, value;
  code = mdb_get(handle->reader, handle->store->dbi, &keyValue, &value);
  /* Must come before the reset, after which the value's memory may be reused. */
  if (code == MDB_SUCCESS) CopyOut(&keyValue, &value, record);
  mdb_txn_reset(handle->reader);
  if (code == MDB_NOTFOUND) return kKvNotFound;
  return code == MDB_SUCCESS ? kKvDone : Failed("mdb_get", code);
}

/* One write transaction: `old` (when not NULL) gets the record first. */
static int Write(KvHandle* handle, const uint8_t* record, uint8_t* old, unsigned int flags) {
  MDB_txn* txn = NULL;
  int code = mdb_txn_begin(handle->store->env, NULL, 0, &txn);
  if (code != MDB_SUCCESS) return Failed("mdb_txn_begin", code);
  MDB_val key = KeyOf(record), value = ValueOf(record);
  if (old != NULL) {
    MDB_val found;
    /* LMDB admits one write transaction at a time, so no other writer can change the record
       between this read and the put, and no retry is needed. A key not found here skips the put
       and fails the request. */
    code = mdb_get(txn, handle->store->dbi, &key, &found);
    if (code == MDB_SUCCESS) CopyOut(&key, &found, old);
  }
  if (code == MDB_SUCCESS) code = mdb_put(txn, handle->store->dbi, &key, &value, flags);
  if (code != MDB_SUCCESS) {
    mdb_txn_abort(txn);
    return Failed("lmdb write", code);
  }
  code = mdb_txn_commit(txn);
  return code == MDB_SUCCESS ? kKvDone : Failed("mdb_txn_commit", code);
}

/* Without flags the put replaces the record or, if the key is missing, adds it; the insert's
   MDB_NOOVERWRITE refuses a key already there. */
static int LmdbUpdate(KvHandle* handle, const uint8_t* record) { return Write(handle, record, NULL, 0); }
static int LmdbInsert(KvHandle* handle, const uint8_t* record) { return Write(handle, record, NULL, MDB_NOOVERWRITE); }
static int LmdbReadModifyWrite(KvHandle* handle, const uint8_t* record, uint8_t* old) {
  return Write(handle, record, old, 0);
}

/* Reads from the cursor's place on, up to count records (0: all). */
static int Visit(KvHandle* handle, MDB_cursor_op first, const uint8_t* from, uint64_t count, KvVisit visit,
                 void* context, uint64_t* visited) {
  *visited = 0;
  /* One renewed snapshot serves the whole visit, so a scan or walk is not disturbed by writes
     committed meanwhile. */
  int code = mdb_txn_renew(handle->reader);
  if (code != MDB_SUCCESS) return Failed("mdb_txn_renew", code);
  MDB_cursor* cursor = NULL;
  code = mdb_cursor_open(handle->reader, handle->store->dbi, &cursor);
  MDB_val key = {kKvKeyLength, (void*)from}, value;
  uint8_t record[kKvRecordLength];
  /* The first turn places the cursor with `first` and later turns step with MDB_NEXT. A count of 3
     makes one placing and two steps, then the test on *visited ends the loop. */
  for (MDB_cursor_op op = first; code == MDB_SUCCESS && (count == 0 || *visited < count); op = MDB_NEXT) {
    code = mdb_cursor_get(cursor, &key, &value, op);
    if (code != MDB_SUCCESS) break;
    CopyOut(&key, &value, record);
    visit(record, context);
    ++*visited;
  }
  /* A cursor of a read transaction is not freed with it, so it is closed here, before the reset. */
  if (cursor != NULL) mdb_cursor_close(cursor);
  mdb_txn_reset(handle->reader);
  /* MDB_NOTFOUND is how the cursor reports that no record is left, also for an empty store or a
     start beyond the last key, so it counts as success. */
  return code == MDB_SUCCESS || code == MDB_NOTFOUND ? kKvDone : Failed("lmdb scan", code);
}

static int LmdbScan(KvHandle* handle, const uint8_t* key, int count, KvVisit visit, void* context, int* visited) {
  uint64_t many = 0;
  int result = Visit(handle, MDB_SET_RANGE, key, (uint64_t)count, visit, context, &many);
  *visited = (int)many;
  return result;
}

static int LmdbWalk(KvHandle* handle, KvVisit visit, void* context, uint64_t* count) {
  /* MDB_FIRST does not look at the key passed in; the array just gives `from` something to point
     to. */
  uint8_t none[kKvKeyLength] = {0};
  return Visit(handle, MDB_FIRST, none, 0, visit, context, count);
}

const KvEngine kLmdbEngine = {
    .name = "lmdb",
    .sharesBetweenProcesses = 1,
    .load = LmdbLoad,
    .openStore = LmdbOpenStore,
    .closeStore = LmdbCloseStore,
    .openHandle = LmdbOpenHandle,
    .closeHandle = LmdbCloseHandle,
    .read = LmdbRead,
    .update = LmdbUpdate,
    .insert = LmdbInsert,
    .readModifyWrite = LmdbReadModifyWrite,
    .scan = LmdbScan,
    .walk = LmdbWalk,
};
