/* The SQLite peer: the mail index's records and eight keys in an SQLite
   database, through the C API with prepared statements, each job in one
   transaction, with SQLite's default durability (rollback journal,
   synchronous FULL) and a 64 MB page cache.

     sqlite_peer load  LAYOUT KEYS UNLOAD DB   insert the unload file's records
     sqlite_peer purge LAYOUT SOURCE DB        mailpurge's work: every record of
                                               SOURCE in key-0 order into a new DB
     sqlite_peer fix   LAYOUT SOURCE DB        mailfix's work: in physical order,
                                               then the header record if none came
     sqlite_peer save  SOURCE UNLOAD           every record in key-0 order

   LAYOUT is rowid (a rowid table with eight indexes, key 0 one of them),
   pk (the key-0 number as the integer primary key and seven indexes) or
   clustered (a WITHOUT ROWID table keyed by the key-0 number, and seven
   indexes). KEYS
   is mail (key 0 the 16-bit message number) or wide (key 0 the 32-bit
   LongD, for the growth files). The null keys are partial indexes. A
   SOURCE for purge and fix is a rowid database, whose rowids keep the
   order in which its records were loaded: its physical order. */
#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "mail_record.h"
#include "unload_file.h"

typedef enum { kRowidTable, kPrimaryKeyTable, kClusteredTable } TableLayout;

static const char* const kKeyIndexes[] = {
    "CREATE UNIQUE INDEX key1 ON mail(msg_id) WHERE msg_id <> x'202020202020202020202020'",
    "CREATE INDEX key2 ON mail(code_a, msg_number)",
    "CREATE INDEX key3 ON mail(code_b, msg_number)",
    "CREATE INDEX key4 ON mail(name_d, word_b) WHERE NOT (name_d = x'202020202020' AND word_b = 0)",
    "CREATE INDEX key5 ON mail(name_a)",
    "CREATE INDEX key6 ON mail(name_b)",
    "CREATE INDEX key7 ON mail(name_c)",
};

static void Check(sqlite3* db, int code, const char* what) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) Fail(what, sqlite3_errmsg(db));
}

static void Execute(sqlite3* db, const char* sql) { Check(db, sqlite3_exec(db, sql, NULL, NULL, NULL), sql); }

static sqlite3* OpenDatabase(const char* path, int create) {
  if (create) {
    char journal[4096];
    snprintf(journal, sizeof journal, "%s-journal", path);
    unlink(path);
    unlink(journal);
  }
  sqlite3* db = NULL;
  int flags = create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
  if (sqlite3_open_v2(path, &db, flags, NULL) != SQLITE_OK) Fail(path, sqlite3_errmsg(db));
  /* SQLite's default page cache (2 MB) makes a large transaction spill
     pages before its commit; give it room like the record manager's. */
  Execute(db, "PRAGMA cache_size = -65536");
  return db;
}

static const char* const kTables[] = {
    "CREATE TABLE mail(msg_number INTEGER NOT NULL, msg_id BLOB, code_a BLOB, code_b BLOB,"
    " name_a BLOB, name_b BLOB, name_c BLOB, name_d BLOB, word_b INTEGER, record BLOB NOT NULL)",
    "CREATE TABLE mail(msg_number INTEGER PRIMARY KEY, msg_id BLOB, code_a BLOB, code_b BLOB,"
    " name_a BLOB, name_b BLOB, name_c BLOB, name_d BLOB, word_b INTEGER, record BLOB NOT NULL)",
    "CREATE TABLE mail(msg_number INTEGER PRIMARY KEY, msg_id BLOB, code_a BLOB, code_b BLOB,"
    " name_a BLOB, name_b BLOB, name_c BLOB, name_d BLOB, word_b INTEGER, record BLOB NOT NULL) WITHOUT ROWID",
};

static void CreateSchema(sqlite3* db, TableLayout layout) {
  Execute(db, kTables[layout]);
  if (layout == kRowidTable) Execute(db, "CREATE UNIQUE INDEX key0 ON mail(msg_number)");
  for (size_t i = 0; i < sizeof kKeyIndexes / sizeof kKeyIndexes[0]; i++) Execute(db, kKeyIndexes[i]);
}

static sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = NULL;
  Check(db, sqlite3_prepare_v2(db, sql, -1, &statement, NULL), sql);
  return statement;
}

/* Binds the record and its key fields; returns 0 when a unique key refused it. */
static int InsertRecord(sqlite3* db, sqlite3_stmt* insert, const uint8_t* record, KeyLayout keys) {
  sqlite3_bind_int64(insert, 1, KeyZero(record, keys));
  sqlite3_bind_blob(insert, 2, record + kMsgIdOffset, kMsgIdLength, SQLITE_STATIC);
  sqlite3_bind_blob(insert, 3, record + kCodeAOffset, 1, SQLITE_STATIC);
  sqlite3_bind_blob(insert, 4, record + kCodeBOffset, 1, SQLITE_STATIC);
  sqlite3_bind_blob(insert, 5, record + kNameAOffset, kNameLength, SQLITE_STATIC);
  sqlite3_bind_blob(insert, 6, record + kNameBOffset, kNameLength, SQLITE_STATIC);
  sqlite3_bind_blob(insert, 7, record + kNameCOffset, kNameLength, SQLITE_STATIC);
  sqlite3_bind_blob(insert, 8, record + kNameDOffset, kNameLength, SQLITE_STATIC);
  sqlite3_bind_int(insert, 9, WordB(record));
  sqlite3_bind_blob(insert, 10, record, kMailRecordLength, SQLITE_STATIC);
  int code = sqlite3_step(insert);
  sqlite3_reset(insert);
  if (code == SQLITE_CONSTRAINT) return 0;
  Check(db, code, "insert");
  return 1;
}

static const char kInsertSql[] = "INSERT INTO mail VALUES (?,?,?,?,?,?,?,?,?,?)";

static TableLayout ParseTableLayout(const char* name) {
  if (strcmp(name, "rowid") == 0) return kRowidTable;
  if (strcmp(name, "pk") == 0) return kPrimaryKeyTable;
  if (strcmp(name, "clustered") == 0) return kClusteredTable;
  Fail("layout", "is rowid, pk or clustered");
  return kRowidTable;
}

static KeyLayout ParseKeyLayout(const char* name) {
  if (strcmp(name, "mail") == 0) return kMailLayout;
  if (strcmp(name, "wide") == 0) return kWideLayout;
  Fail("keys", "are mail or wide");
  return kMailLayout;
}

static int Load(TableLayout layout, KeyLayout keys, const char* unloadPath, const char* dbPath) {
  UnloadInput input;
  OpenUnload(&input, unloadPath);
  sqlite3* db = OpenDatabase(dbPath, 1);
  Execute(db, "BEGIN");
  CreateSchema(db, layout);
  sqlite3_stmt* insert = Prepare(db, kInsertSql);
  size_t length = 0;
  long refused = 0;
  const uint8_t* record;
  while ((record = NextUnloadRecord(&input, &length)) != NULL) {
    if (length != kMailRecordLength) Fail(unloadPath, "holds a record that is not 275 bytes");
    refused += !InsertRecord(db, insert, record, keys);
  }
  sqlite3_finalize(insert);
  Execute(db, "COMMIT");
  Check(db, sqlite3_close(db), "close");
  CloseUnload(&input);
  if (refused > 0) fprintf(stderr, "peer: %ld records refused\n", refused);
  return refused > 0;
}

/* Copies SOURCE into a new database in the order of selectSql, as the two
   mail utilities do; the fix adds a header record when none came across. */
static int Copy(TableLayout layout, const char* sourcePath, const char* dbPath, const char* selectSql, int fix) {
  sqlite3* source = OpenDatabase(sourcePath, 0);
  sqlite3* db = OpenDatabase(dbPath, 1);
  Execute(db, "BEGIN");
  CreateSchema(db, layout);
  sqlite3_stmt* insert = Prepare(db, kInsertSql);
  sqlite3_stmt* select = Prepare(source, selectSql);
  long refused = 0;
  uint32_t highest = 0;
  int code;
  while ((code = sqlite3_step(select)) == SQLITE_ROW) {
    uint8_t record[kMailRecordLength];
    if (sqlite3_column_bytes(select, 0) != kMailRecordLength) Fail(sourcePath, "holds a short record");
    memcpy(record, sqlite3_column_blob(select, 0), kMailRecordLength);
    uint32_t number = KeyZero(record, kMailLayout);
    if (number > highest) highest = number;
    refused += !InsertRecord(db, insert, record, kMailLayout);
  }
  Check(source, code, selectSql);
  if (fix) {
    sqlite3_stmt* header = Prepare(db, "SELECT 1 FROM mail WHERE msg_number = 0");
    int found = sqlite3_step(header) == SQLITE_ROW;
    sqlite3_finalize(header);
    if (!found) {
      uint8_t record[kMailRecordLength];
      BuildHeaderRecord(record, (uint16_t)(highest + 1));
      InsertRecord(db, insert, record, kMailLayout);
    }
  }
  sqlite3_finalize(select);
  sqlite3_finalize(insert);
  Execute(db, "COMMIT");
  Check(db, sqlite3_close(db), "close");
  sqlite3_close(source);
  if (refused > 0) fprintf(stderr, "peer: %ld records refused\n", refused);
  return refused > 0;
}

static int Save(const char* dbPath, const char* unloadPath) {
  sqlite3* db = OpenDatabase(dbPath, 0);
  sqlite3_stmt* select = Prepare(db, "SELECT record FROM mail ORDER BY msg_number");
  FILE* output = CreateUnload(unloadPath);
  int code;
  while ((code = sqlite3_step(select)) == SQLITE_ROW)
    WriteUnloadRecord(output, sqlite3_column_blob(select, 0), (size_t)sqlite3_column_bytes(select, 0));
  Check(db, code, "select");
  FinishUnload(output, unloadPath);
  sqlite3_finalize(select);
  sqlite3_close(db);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 6 && strcmp(argv[1], "load") == 0)
    return Load(ParseTableLayout(argv[2]), ParseKeyLayout(argv[3]), argv[4], argv[5]);
  if (argc == 5 && strcmp(argv[1], "purge") == 0)
    return Copy(ParseTableLayout(argv[2]), argv[3], argv[4], "SELECT record FROM mail ORDER BY msg_number", 0);
  if (argc == 5 && strcmp(argv[1], "fix") == 0)
    return Copy(ParseTableLayout(argv[2]), argv[3], argv[4], "SELECT record FROM mail ORDER BY rowid", 1);
  if (argc == 4 && strcmp(argv[1], "save") == 0) return Save(argv[2], argv[3]);
  fprintf(stderr,
          "usage: sqlite_peer load LAYOUT mail|wide UNLOAD DB | purge|fix LAYOUT SOURCE DB | save DB UNLOAD\n"
          "       (LAYOUT: rowid, pk or clustered)\n");
  return 2;
}
