/* SQLite as the driver's engine: a WITHOUT ROWID table keyed by the key,
   in WAL mode, a connection for each worker with its statements prepared
   once, pages of 8 KB, a 64 MB page cache and the file mapped for reads. synchronous=
   NORMAL in WAL mode writes each commit into the log before it returns
   and syncs only at checkpoints: a crash of the program loses nothing
   committed, as the other engines' matched durability. syncEachWrite sets
   synchronous=FULL, a sync of the log at every commit. A writer waits for
   another's commit (busy timeout) rather than fail. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kv_engine.h"

struct KvStore {
  char path[4096];
  int syncEachWrite;
};

enum { kRead, kUpdate, kInsert, kScan, kWalk, kBegin, kCommit, kStatementCount };

static const char* const kStatements[kStatementCount] = {
    "SELECT v FROM kv WHERE k = ?1",
    "UPDATE kv SET v = ?2 WHERE k = ?1",
    "INSERT INTO kv(k, v) VALUES (?1, ?2)",
    "SELECT k, v FROM kv WHERE k >= ?1 ORDER BY k LIMIT ?2",
    "SELECT k, v FROM kv ORDER BY k",
    "BEGIN IMMEDIATE",
    "COMMIT",
};

struct KvHandle {
  sqlite3* db;
  sqlite3_stmt* statements[kStatementCount];
};

static int Failed(sqlite3* db, const char* what) { return KvFail(what, sqlite3_errmsg(db)); }

static int Execute(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, NULL, NULL, NULL) == SQLITE_OK ? kKvDone : Failed(db, sql);
}

/* A row of 1,000 bytes is just past what a 4 KB page keeps in a WITHOUT
   ROWID table's own pages; in 8 KB pages none spills into an overflow
   page. The page size must be set before the file turns to WAL mode. */
static sqlite3* Connect(const char* path, int syncEachWrite) {
  sqlite3* db = NULL;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path, &db, flags, NULL) != SQLITE_OK) {
    Failed(db, path);
    sqlite3_close(db);
    return NULL;
  }
  sqlite3_busy_timeout(db, 60000);
  int ok = Execute(db, "PRAGMA page_size = 8192") == kKvDone && Execute(db, "PRAGMA journal_mode = WAL") == kKvDone &&
           Execute(db, syncEachWrite ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL") == kKvDone &&
           Execute(db, "PRAGMA cache_size = -65536") == kKvDone &&
           Execute(db, "PRAGMA mmap_size = 2147418112") == kKvDone;
  if (ok) return db;
  sqlite3_close(db);
  return NULL;
}

static void BindRecord(sqlite3_stmt* statement, const uint8_t* record) {
  sqlite3_bind_blob(statement, 1, record, kKvKeyLength, SQLITE_STATIC);
  sqlite3_bind_blob(statement, 2, record + kKvKeyLength, kKvValueLength, SQLITE_STATIC);
}

/* Runs a statement that returns no row. */
static int Step(sqlite3* db, sqlite3_stmt* statement, const char* what) {
  int code = sqlite3_step(statement);
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return code == SQLITE_DONE ? kKvDone : Failed(db, what);
}

/* The load: one transaction, then a checkpoint that empties the log. */
static int SqliteLoad(const char* directory, uint64_t count, KvMakeRecord make) {
  char path[4096];
  KvPath(path, sizeof path, directory, "kv.sqlite");
  sqlite3* db = Connect(path, 0);
  if (db == NULL) return kKvFailed;
  int result = Execute(db, "CREATE TABLE kv(k BLOB PRIMARY KEY, v BLOB NOT NULL) WITHOUT ROWID");
  if (result == kKvDone) result = Execute(db, "BEGIN");
  sqlite3_stmt* insert = NULL;
  if (result == kKvDone && sqlite3_prepare_v2(db, kStatements[kInsert], -1, &insert, NULL) != SQLITE_OK)
    result = Failed(db, kStatements[kInsert]);
  uint8_t record[kKvRecordLength];
  for (uint64_t index = 0; index < count && result == kKvDone; index++) {
    make(index, record);
    BindRecord(insert, record);
    result = Step(db, insert, "load insert");
  }
  sqlite3_finalize(insert);
  if (result == kKvDone) result = Execute(db, "COMMIT");
  if (result == kKvDone) result = Execute(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (sqlite3_close(db) != SQLITE_OK && result == kKvDone) result = KvFail(path, "close");
  return result;
}

static KvStore* SqliteOpenStore(const char* directory, int syncEachWrite) {
  KvStore* store = calloc(1, sizeof *store);
  if (store == NULL) return NULL;
  KvPath(store->path, sizeof store->path, directory, "kv.sqlite");
  store->syncEachWrite = syncEachWrite;
  return store;
}

static void SqliteCloseStore(KvStore* store) { free(store); }

static void SqliteCloseHandle(KvHandle* handle) {
  for (int i = 0; i < kStatementCount; i++) sqlite3_finalize(handle->statements[i]);
  sqlite3_close(handle->db);
  free(handle);
}

static KvHandle* SqliteOpenHandle(KvStore* store) {
  KvHandle* handle = calloc(1, sizeof *handle);
  if (handle == NULL) return NULL;
  handle->db = Connect(store->path, store->syncEachWrite);
  if (handle->db == NULL) {
    free(handle);
    return NULL;
  }
  for (int i = 0; i < kStatementCount; i++) {
    if (sqlite3_prepare_v2(handle->db, kStatements[i], -1, &handle->statements[i], NULL) != SQLITE_OK) {
      Failed(handle->db, kStatements[i]);
      SqliteCloseHandle(handle);
      return NULL;
    }
  }
  return handle;
}

/* Copies a row of (k, v) columns from column `first` on into record. */
static int RowInto(sqlite3_stmt* statement, int first, uint8_t* record) {
  if (first == 0) {
    if (sqlite3_column_bytes(statement, 0) != kKvKeyLength) return KvFail("sqlite", "a key of the wrong length");
    memcpy(record, sqlite3_column_blob(statement, 0), kKvKeyLength);
  }
  int valueColumn = first == 0 ? 1 : 0;
  if (sqlite3_column_bytes(statement, valueColumn) != kKvValueLength)
    return KvFail("sqlite", "a value of the wrong length");
  memcpy(record + kKvKeyLength, sqlite3_column_blob(statement, valueColumn), kKvValueLength);
  return kKvDone;
}

static int SqliteRead(KvHandle* handle, const uint8_t* key, uint8_t* record) {
  sqlite3_stmt* read = handle->statements[kRead];
  sqlite3_bind_blob(read, 1, key, kKvKeyLength, SQLITE_STATIC);
  int code = sqlite3_step(read);
  int result = kKvNotFound;
  if (code == SQLITE_ROW) {
    memcpy(record, key, kKvKeyLength);
    result = RowInto(read, 1, record);
  } else if (code != SQLITE_DONE) {
    result = Failed(handle->db, "select");
  }
  sqlite3_reset(read);
  sqlite3_clear_bindings(read);
  return result;
}

static int Write(KvHandle* handle, int which, const uint8_t* record) {
  BindRecord(handle->statements[which], record);
  int result = Step(handle->db, handle->statements[which], kStatements[which]);
  if (result == kKvDone && sqlite3_changes(handle->db) != 1) return KvFail(kStatements[which], "changed no row");
  return result;
}

static int SqliteUpdate(KvHandle* handle, const uint8_t* record) { return Write(handle, kUpdate, record); }
static int SqliteInsert(KvHandle* handle, const uint8_t* record) { return Write(handle, kInsert, record); }

/* The read and the write in one immediate transaction, so that no other
   writer comes between them. */
static int SqliteReadModifyWrite(KvHandle* handle, const uint8_t* record, uint8_t* old) {
  int result = Step(handle->db, handle->statements[kBegin], "begin");
  if (result != kKvDone) return result;
  result = SqliteRead(handle, record, old);
  if (result == kKvNotFound) result = KvFail("sqlite read-modify-write", "no such key");
  if (result == kKvDone) result = Write(handle, kUpdate, record);
  if (result == kKvDone) return Step(handle->db, handle->statements[kCommit], "commit");
  Execute(handle->db, "ROLLBACK");
  return result;
}

static int Rows(KvHandle* handle, sqlite3_stmt* select, KvVisit visit, void* context, uint64_t* visited) {
  *visited = 0;
  uint8_t record[kKvRecordLength];
  int code = SQLITE_DONE, result = kKvDone;
  while (result == kKvDone && (code = sqlite3_step(select)) == SQLITE_ROW) {
    result = RowInto(select, 0, record);
    if (result == kKvDone) {
      visit(record, context);
      ++*visited;
    }
  }
  if (result == kKvDone && code != SQLITE_DONE) result = Failed(handle->db, "scan");
  sqlite3_reset(select);
  sqlite3_clear_bindings(select);
  return result;
}

static int SqliteScan(KvHandle* handle, const uint8_t* key, int count, KvVisit visit, void* context, int* visited) {
  sqlite3_stmt* scan = handle->statements[kScan];
  sqlite3_bind_blob(scan, 1, key, kKvKeyLength, SQLITE_STATIC);
  sqlite3_bind_int(scan, 2, count);
  uint64_t many = 0;
  int result = Rows(handle, scan, visit, context, &many);
  *visited = (int)many;
  return result;
}

static int SqliteWalk(KvHandle* handle, KvVisit visit, void* context, uint64_t* count) {
  return Rows(handle, handle->statements[kWalk], visit, context, count);
}

const KvEngine kSqliteEngine = {
    .name = "sqlite",
    .sharesBetweenProcesses = 1,
    .load = SqliteLoad,
    .openStore = SqliteOpenStore,
    .closeStore = SqliteCloseStore,
    .openHandle = SqliteOpenHandle,
    .closeHandle = SqliteCloseHandle,
    .read = SqliteRead,
    .update = SqliteUpdate,
    .insert = SqliteInsert,
    .readModifyWrite = SqliteReadModifyWrite,
    .scan = SqliteScan,
    .walk = SqliteWalk,
};
