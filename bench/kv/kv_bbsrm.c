/* The library of the board's programs as the driver's engine: one file,
   keyed by its first 24 bytes (unique, not modifiable), a normal open for
   each worker. A normal open hands every write to the system before it
   returns; with syncEachWrite, bbsrm_sync follows every write. The load
   is an accelerated open, which holds the file alone and writes at Close. */
#include <stdlib.h>
#include <string.h>

#include <bbsrm/bbsrm.h>

#include "kv_engine.h"

/* A store holds no open file, just the path and the flag that BbsrmOpenHandle needs to open the
   file for each worker. Closing a store is therefore a plain free, with no file to close. */
struct KvStore {
  char path[4096];
  int syncEachWrite;
};

struct KvHandle {
  bbsrm_file* file;
  int syncEachWrite;
  /* Takes the records that the caller supplies no buffer for: the old record of an update, and
     each record of a scan or walk in turn. A visitor is handed this very buffer, so what it sees
     lasts until the next read on the handle, and a handle serves one request at a time. */
  uint8_t scratch[kKvRecordLength];
};

static int Refused(const char* what, bbsrm_status status) { return KvFail(what, bbsrm_status_text(status)); }

static int BbsrmLoad(const char* directory, uint64_t count, KvMakeRecord make) {
  char path[4096];
  KvPath(path, sizeof path, directory, "KV.BTR");
  /* The segment counts positions from 1, so position 1 and length 24 cover bytes 0 to 23 of the
     record, where the other engines keep their key too. */
  bbsrm_key_segment key = {1, kKvKeyLength, 0, 0};
  bbsrm_status status = bbsrm_create(path, kKvRecordLength, 4096, &key, 1, 0);
  if (status != BBSRM_SUCCESS) return Refused("bbsrm_create", status);
  bbsrm_file* file = NULL;
  status = bbsrm_open(path, BBSRM_OPEN_ACCELERATED, &file);
  if (status != BBSRM_SUCCESS) return Refused("bbsrm_open", status);
  uint8_t record[kKvRecordLength];
  /* The status is part of the loop's condition: the first refused insert ends the load and is
     reported below. A count of 0 goes straight to the close. */
  for (uint64_t index = 0; index < count && status == BBSRM_SUCCESS; index++) {
    make(index, record);
    status = bbsrm_insert(file, record, sizeof record);
  }
  if (status != BBSRM_SUCCESS) {
    /* The result of this close is dropped, so that the message names the insert that stopped the
       load. */
    bbsrm_close(file);
    return Refused("bbsrm_insert", status);
  }
  /* An accelerated open does its writing here, so the load has succeeded only once the close has. */
  status = bbsrm_close(file);
  return status == BBSRM_SUCCESS ? kKvDone : Refused("bbsrm_close", status);
}

static KvStore* BbsrmOpenStore(const char* directory, int syncEachWrite) {
  KvStore* store = calloc(1, sizeof *store);
  if (store == NULL) return NULL;
  KvPath(store->path, sizeof store->path, directory, "KV.BTR");
  store->syncEachWrite = syncEachWrite;
  return store;
}

static void BbsrmCloseStore(KvStore* store) { free(store); }

/* Each handle opens the file again, which gives each worker a position of its own. Replace and the
   scans depend on that, since they read first and then act from where the read left them. */
static KvHandle* BbsrmOpenHandle(KvStore* store) {
  KvHandle* handle = calloc(1, sizeof *handle);
  if (handle == NULL) return NULL;
  bbsrm_status status = bbsrm_open(store->path, BBSRM_OPEN_NORMAL, &handle->file);
  if (status != BBSRM_SUCCESS) {
    Refused("bbsrm_open", status);
    free(handle);
    return NULL;
  }
  /* Copied, so that Written can decide on the sync from the handle alone. */
  handle->syncEachWrite = store->syncEachWrite;
  return handle;
}

static void BbsrmCloseHandle(KvHandle* handle) {
  bbsrm_status status = bbsrm_close(handle->file);
  /* The caller gets no result from a close, so a refusal is just reported, and the handle is freed
     either way. */
  if (status != BBSRM_SUCCESS) Refused("bbsrm_close", status);
  free(handle);
}

/* Besides filling `record`, the read leaves the handle positioned on it, which Replace needs for
   its update. A missing key comes back as kKvNotFound without a message, because for a plain read
   that is an answer and not a failure. */
static int ReadKey(KvHandle* handle, const uint8_t* key, uint8_t* record) {
  size_t length = 0;
  bbsrm_status status = bbsrm_get_equal(handle->file, 0, key, kKvKeyLength, record, kKvRecordLength, &length);
  if (status == BBSRM_KEY_NOT_FOUND) return kKvNotFound;
  return status == BBSRM_SUCCESS ? kKvDone : Refused("bbsrm_get_equal", status);
}

static int BbsrmRead(KvHandle* handle, const uint8_t* key, uint8_t* record) { return ReadKey(handle, key, record); }

/* Takes the status of a write that has already been made, so update and insert share one ending.
   The sync follows a successful write, and a refused sync makes the whole request fail. */
static int Written(KvHandle* handle, const char* what, bbsrm_status status) {
  if (status != BBSRM_SUCCESS) return Refused(what, status);
  if (handle->syncEachWrite) {
    status = bbsrm_sync(handle->file);
    if (status != BBSRM_SUCCESS) return Refused("bbsrm_sync", status);
  }
  return kKvDone;
}

/* Update replaces the current record: position on it, then write, again
   when another handle changed it between this one's read and its write. */
static int Replace(KvHandle* handle, const uint8_t* record, uint8_t* old) {
  /* Each turn reads again, using the first 24 bytes of `record` as the key, so `old` ends up
     holding the version that the successful update replaced. The turns have no limit: any status
     but BBSRM_RECORD_CHANGED ends them. */
  for (;;) {
    int found = ReadKey(handle, record, old);
    /* A key that is not there fails an update, so kKvNotFound becomes kKvFailed here, with a
       message; a failed read has already given its own. */
    if (found != kKvDone) return found == kKvNotFound ? KvFail("bbsrm update", "the key is not there") : found;
    bbsrm_status status = bbsrm_update(handle->file, record, kKvRecordLength);
    if (status != BBSRM_RECORD_CHANGED) return Written(handle, "bbsrm_update", status);
  }
}

static int BbsrmUpdate(KvHandle* handle, const uint8_t* record) { return Replace(handle, record, handle->scratch); }

static int BbsrmReadModifyWrite(KvHandle* handle, const uint8_t* record, uint8_t* old) {
  return Replace(handle, record, old);
}

static int BbsrmInsert(KvHandle* handle, const uint8_t* record) {
  return Written(handle, "bbsrm_insert", bbsrm_insert(handle->file, record, kKvRecordLength));
}

static int BbsrmScan(KvHandle* handle, const uint8_t* key, int count, KvVisit visit, void* context, int* visited) {
  *visited = 0;
  size_t length = 0;
  bbsrm_status status =
      bbsrm_get_greater_or_equal(handle->file, 0, key, kKvKeyLength, handle->scratch, kKvRecordLength, &length);
  while (status == BBSRM_SUCCESS) {
    visit(handle->scratch, context);
    /* Tested after the visit and before the next read: a count of 3 costs one keyed read and two
       next reads, and no fourth record is fetched. */
    if (++*visited == count) return kKvDone;
    status = bbsrm_get_next(handle->file, 0, handle->scratch, kKvRecordLength, &length);
  }
  /* Reaching the end before `count` records is a success; *visited tells the caller how many there
     were. */
  return status == BBSRM_END_OF_FILE ? kKvDone : Refused("bbsrm scan", status);
}

static int BbsrmWalk(KvHandle* handle, KvVisit visit, void* context, uint64_t* count) {
  size_t length = 0;
  *count = 0;
  /* When this first read already answers end of file, the loop is skipped and the walk succeeds
     with *count at 0. */
  bbsrm_status status = bbsrm_get_first(handle->file, 0, handle->scratch, kKvRecordLength, &length);
  while (status == BBSRM_SUCCESS) {
    visit(handle->scratch, context);
    ++*count;
    status = bbsrm_get_next(handle->file, 0, handle->scratch, kKvRecordLength, &length);
  }
  return status == BBSRM_END_OF_FILE ? kKvDone : Refused("bbsrm walk", status);
}

const KvEngine kBbsrmEngine = {
    .name = "bbsrm",
    .sharesBetweenProcesses = 1,
    .load = BbsrmLoad,
    .openStore = BbsrmOpenStore,
    .closeStore = BbsrmCloseStore,
    .openHandle = BbsrmOpenHandle,
    .closeHandle = BbsrmCloseHandle,
    .read = BbsrmRead,
    .update = BbsrmUpdate,
    .insert = BbsrmInsert,
    .readModifyWrite = BbsrmReadModifyWrite,
    .scan = BbsrmScan,
    .walk = BbsrmWalk,
};
