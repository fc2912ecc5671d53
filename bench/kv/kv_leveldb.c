/* LevelDB as the driver's engine, through its C API: one database shared
   by the workers of a process (LevelDB lets one process at a time open a
   database, and a second open in the same process is refused too, so the
   handles of the workers share it as LevelDB's users do). Set up for
   point reads of incompressible records: a bloom filter of 10 bits a key,
   a 64 MB block cache, no compression. sync=false hands each write to
   the system before it returns (a crash of the program loses nothing
   written); syncEachWrite sets sync=true. */
#include <leveldb/c.h>
#include <stdlib.h>
#include <string.h>

#include "kv_engine.h"

/* The database goes on using the filter and the cache after the open, so the store keeps them
   until Release and frees them after the database. */
struct KvStore {
  leveldb_t* db;
  leveldb_options_t* options;
  leveldb_filterpolicy_t* filter;
  leveldb_cache_t* cache;
  leveldb_readoptions_t* reading;
  leveldb_writeoptions_t* writing;
};

/* Owns nothing but its own memory: the database belongs to the store, which must outlive its
   handles. LevelDB does its own locking, so threads may use the one database together. */
struct KvHandle {
  KvStore* store;
};

/* Takes over the error string, which LevelDB allocated and leveldb_free must release; a caller
   must not touch it afterwards. */
static int Failed(const char* what, char* error) {
  KvFail(what, error);
  leveldb_free(error);
  return kKvFailed;
}

static void Release(KvStore* store) {
  /* The database goes first because it still refers to the options' filter and cache. The tests
     for NULL let this serve a failed open as well, where there is no database yet but the rest
     exists. */
  if (store->db != NULL) leveldb_close(store->db);
  if (store->options != NULL) leveldb_options_destroy(store->options);
  if (store->filter != NULL) leveldb_filterpolicy_destroy(store->filter);
  if (store->cache != NULL) leveldb_cache_destroy(store->cache);
  if (store->reading != NULL) leveldb_readoptions_destroy(store->reading);
  if (store->writing != NULL) leveldb_writeoptions_destroy(store->writing);
  free(store);
}

static KvStore* OpenDatabase(const char* directory, int syncEachWrite) {
  KvStore* store = calloc(1, sizeof *store);
  if (store == NULL) return NULL;
  store->options = leveldb_options_create();
  store->filter = leveldb_filterpolicy_create_bloom(10);
  /* 64 << 20 is 67,108,864 bytes. */
  store->cache = leveldb_cache_create_lru((size_t)64 << 20);
  store->reading = leveldb_readoptions_create();
  store->writing = leveldb_writeoptions_create();
  /* The load starts from an empty directory, so the open must be allowed to create the database;
     later opens find it there. */
  leveldb_options_set_create_if_missing(store->options, 1);
  leveldb_options_set_filter_policy(store->options, store->filter);
  leveldb_options_set_cache(store->options, store->cache);
  leveldb_options_set_compression(store->options, leveldb_no_compression);
  /* The comparison comes before the cast: a flag of 256, cast directly, would turn into 0 and
     switch the sync off. */
  leveldb_writeoptions_set_sync(store->writing, (uint8_t)(syncEachWrite != 0));
  /* Must start as NULL, since LevelDB sets it on failure and otherwise leaves it alone. The same
     holds for each `error` below. */
  char* error = NULL;
  store->db = leveldb_open(store->options, directory, &error);
  if (error != NULL) {
    Failed(directory, error);
    Release(store);
    return NULL;
  }
  return store;
}

/* The load: write batches of 1,000 records. */
static int LeveldbLoad(const char* directory, uint64_t count, KvMakeRecord make) {
  KvStore* store = OpenDatabase(directory, 0);
  if (store == NULL) return kKvFailed;
  leveldb_writebatch_t* batch = leveldb_writebatch_create();
  uint8_t record[kKvRecordLength];
  char* error = NULL;
  for (uint64_t index = 0; index < count && error == NULL; index++) {
    make(index, record);
    /* The batch copies the bytes, so the one `record` buffer can be filled again on the next turn. */
    leveldb_writebatch_put(batch, (const char*)record, kKvKeyLength, (const char*)record + kKvKeyLength,
                           kKvValueLength);
    /* The second test writes the last, partial batch: 2,500 records go out after indexes 999, 1999
       and 2499, the last time with 500 records. */
    if ((index + 1) % 1000 == 0 || index + 1 == count) {
      leveldb_write(store->db, store->writing, batch, &error);
      /* Writing does not empty a batch; without the clear the next write would put the earlier
         records again. */
      leveldb_writebatch_clear(batch);
    }
  }
  leveldb_writebatch_destroy(batch);
  int result = error == NULL ? kKvDone : Failed("leveldb load", error);
  Release(store);
  return result;
}

static KvStore* LeveldbOpenStore(const char* directory, int syncEachWrite) {
  return OpenDatabase(directory, syncEachWrite);
}

static void LeveldbCloseStore(KvStore* store) { Release(store); }

static KvHandle* LeveldbOpenHandle(KvStore* store) {
  KvHandle* handle = calloc(1, sizeof *handle);
  if (handle != NULL) handle->store = store;
  return handle;
}

static void LeveldbCloseHandle(KvHandle* handle) { free(handle); }

static int LeveldbRead(KvHandle* handle, const uint8_t* key, uint8_t* record) {
  size_t length = 0;
  char* error = NULL;
  char* value = leveldb_get(handle->store->db, handle->store->reading, (const char*)key, kKvKeyLength, &length, &error);
  /* The error is tested before the value, because a NULL value with no error is how LevelDB says
     that the key is not there. */
  if (error != NULL) return Failed("leveldb_get", error);
  if (value == NULL) return kKvNotFound;
  /* The copies below have fixed lengths, so a value of another length must be turned away before
     them. The value is a copy that LevelDB allocated, and it is freed on both ways out. */
  int whole = length == kKvValueLength;
  if (whole) {
    /* The stored value lacks the key, so the record is put together again: 24 bytes of key, then
       976 of value, 1000 in all. */
    memcpy(record, key, kKvKeyLength);
    memcpy(record + kKvKeyLength, value, kKvValueLength);
  }
  leveldb_free(value);
  return whole ? kKvDone : KvFail("leveldb_get", "a value of the wrong length");
}

static int LeveldbUpdate(KvHandle* handle, const uint8_t* record) {
  char* error = NULL;
  /* A put does not look whether the key exists, so an update of a missing key stores the record
     and returns kKvDone. */
  leveldb_put(handle->store->db, handle->store->writing, (const char*)record, kKvKeyLength,
              (const char*)record + kKvKeyLength, kKvValueLength, &error);
  return error == NULL ? kKvDone : Failed("leveldb_put", error);
}

/* LevelDB has no insert that refuses a key already there: a put. */
static int LeveldbInsert(KvHandle* handle, const uint8_t* record) { return LeveldbUpdate(handle, record); }

static int LeveldbReadModifyWrite(KvHandle* handle, const uint8_t* record, uint8_t* old) {
  /* The read fills `old` and makes a missing key a failure, which the put alone would not notice.
     The put replaces the whole value and takes nothing from what was read. */
  int found = LeveldbRead(handle, record, old);
  if (found != kKvDone) return found == kKvNotFound ? KvFail("leveldb read-modify-write", "no such key") : found;
  return LeveldbUpdate(handle, record);
}

static int Visit(KvHandle* handle, const uint8_t* from, uint64_t count, KvVisit visit, void* context,
                 uint64_t* visited) {
  *visited = 0;
  /* An iterator shows the database as it was when the iterator was made, so writes by other
     workers during a scan do not appear in it. */
  leveldb_iterator_t* iterator = leveldb_create_iterator(handle->store->db, handle->store->reading);
  /* A NULL `from` is the walk and starts at the first key; otherwise the seek lands on the first
     key at or after `from`. A `count` of 0 means no limit. */
  if (from != NULL)
    leveldb_iter_seek(iterator, (const char*)from, kKvKeyLength);
  else
    leveldb_iter_seek_to_first(iterator);
  uint8_t record[kKvRecordLength];
  int result = kKvDone;
  for (; leveldb_iter_valid(iterator) && (count == 0 || *visited < count); leveldb_iter_next(iterator)) {
    size_t keyLength = 0, valueLength = 0;
    const char* key = leveldb_iter_key(iterator, &keyLength);
    const char* value = leveldb_iter_value(iterator, &valueLength);
    if (keyLength != kKvKeyLength || valueLength != kKvValueLength) {
      result = KvFail("leveldb scan", "a record of the wrong length");
      break;
    }
    /* The iterator's key and value are two separate pieces that last until it moves, and a visitor
       expects one whole record, so both are copied together first. */
    memcpy(record, key, kKvKeyLength);
    memcpy(record + kKvKeyLength, value, kKvValueLength);
    visit(record, context);
    ++*visited;
  }
  char* error = NULL;
  /* The loop ends in the same way at the last key and on a read error, so the iterator has to be
     asked which it was, and before it is destroyed. */
  leveldb_iter_get_error(iterator, &error);
  leveldb_iter_destroy(iterator);
  return error == NULL ? result : Failed("leveldb scan", error);
}

static int LeveldbScan(KvHandle* handle, const uint8_t* key, int count, KvVisit visit, void* context, int* visited) {
  uint64_t many = 0;
  /* The inner count is 64 bits wide for the walk. Here it stops at `count`, so it fits the int it
     is copied back to. */
  int result = Visit(handle, key, (uint64_t)count, visit, context, &many);
  *visited = (int)many;
  return result;
}

static int LeveldbWalk(KvHandle* handle, KvVisit visit, void* context, uint64_t* count) {
  return Visit(handle, NULL, 0, visit, context, count);
}

const KvEngine kLeveldbEngine = {
    .name = "leveldb",
    .sharesBetweenProcesses = 0,
    .load = LeveldbLoad,
    .openStore = LeveldbOpenStore,
    .closeStore = LeveldbCloseStore,
    .openHandle = LeveldbOpenHandle,
    .closeHandle = LeveldbCloseHandle,
    .read = LeveldbRead,
    .update = LeveldbUpdate,
    .insert = LeveldbInsert,
    .readModifyWrite = LeveldbReadModifyWrite,
    .scan = LeveldbScan,
    .walk = LeveldbWalk,
};
