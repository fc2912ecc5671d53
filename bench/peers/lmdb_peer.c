/* The LMDB peer: the mail index's records in one database, keyed by a
   sequence number that keeps their physical order, and each of the eight
   keys a database of its own that maps the key's bytes (integers
   big-endian, so that they sort as numbers) to that sequence number. The
   unique keys refuse a second value, the others keep duplicates sorted.
   Each job is one write transaction, committed with LMDB's default
   durability (a sync at commit).

     lmdb_peer [--writemap] load KEYS UNLOAD DB   insert the unload file's records
     lmdb_peer [--writemap] purge SOURCE DB       mailpurge's work: every record of
                                                  SOURCE in key-0 order into a new DB
     lmdb_peer [--writemap] fix SOURCE DB         mailfix's work: in physical order,
                                                  then the header record if none came
     lmdb_peer save SOURCE UNLOAD                 every record in key-0 order

   KEYS is mail (key 0 the 16-bit message number) or wide (key 0 the
   32-bit LongD, for the growth files). A DB is one file (MDB_NOSUBDIR)
   with its lock file beside it. */
#include <lmdb.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mail_record.h"
#include "unload_file.h"

enum { kKeyCount = 8 };

typedef struct {
  MDB_env* env;
  MDB_txn* txn;
  MDB_dbi records;
  MDB_dbi keys[kKeyCount];
  unsigned int nextSequence;
  KeyLayout layout;
} MailDatabase;

static void Check(int code, const char* what) {
  if (code != MDB_SUCCESS) Fail(what, mdb_strerror(code));
}

static void OpenDatabase(MailDatabase* db, const char* path, int create, int writeMap, size_t mapSize) {
  char lock[4096];
  snprintf(lock, sizeof lock, "%s-lock", path);
  if (create) {
    unlink(path);
    unlink(lock);
  }
  Check(mdb_env_create(&db->env), "mdb_env_create");
  Check(mdb_env_set_maxdbs(db->env, kKeyCount + 1), "mdb_env_set_maxdbs");
  if (mapSize > 0) Check(mdb_env_set_mapsize(db->env, mapSize), "mdb_env_set_mapsize");
  unsigned int flags = MDB_NOSUBDIR | (create ? 0 : MDB_RDONLY) | (writeMap ? MDB_WRITEMAP : 0);
  Check(mdb_env_open(db->env, path, flags, 0644), path);
  Check(mdb_txn_begin(db->env, NULL, create ? 0 : MDB_RDONLY, &db->txn), "mdb_txn_begin");
  unsigned int make = create ? MDB_CREATE : 0;
  Check(mdb_dbi_open(db->txn, "records", make | MDB_INTEGERKEY, &db->records), "records");
  for (int key = 0; key < kKeyCount; key++) {
    char name[16];
    snprintf(name, sizeof name, "key%d", key);
    unsigned int duplicates = key >= 2 ? MDB_DUPSORT | MDB_DUPFIXED | MDB_INTEGERDUP : 0;
    Check(mdb_dbi_open(db->txn, name, make | duplicates, &db->keys[key]), name);
  }
  db->nextSequence = 0;
}

static void CloseDatabase(MailDatabase* db, int commit) {
  if (commit)
    Check(mdb_txn_commit(db->txn), "mdb_txn_commit");
  else
    mdb_txn_abort(db->txn);
  mdb_env_close(db->env);
}

static int PutKey(MailDatabase* db, int key, const uint8_t* bytes, size_t length, unsigned int* sequence) {
  MDB_val keyValue = {length, (void*)bytes};
  MDB_val data = {sizeof *sequence, sequence};
  int code = mdb_put(db->txn, db->keys[key], &keyValue, &data, key < 2 ? MDB_NOOVERWRITE : 0);
  if (code == MDB_KEYEXIST) return 0;
  Check(code, "mdb_put");
  return 1;
}

/* A key's bytes with the key-0 number after a one-byte code, as keys 2 and 3 order them. */
static size_t CodeAndNumber(const uint8_t* record, size_t codeOffset, KeyLayout layout, uint8_t* out) {
  out[0] = record[codeOffset];
  return 1 + KeyZeroBytes(record, layout, out + 1);
}

/* Returns 0 when a unique key refused the record; it is then left out. */
static int InsertRecord(MailDatabase* db, const uint8_t* record) {
  unsigned int sequence = db->nextSequence;
  uint8_t bytes[16];
  size_t length = KeyZeroBytes(record, db->layout, bytes);
  if (!PutKey(db, 0, bytes, length, &sequence)) return 0;
  if (!MsgIdIsNull(record) && !PutKey(db, 1, record + kMsgIdOffset, kMsgIdLength, &sequence)) {
    MDB_val keyValue = {length, bytes};
    Check(mdb_del(db->txn, db->keys[0], &keyValue, NULL), "mdb_del");
    return 0;
  }
  length = CodeAndNumber(record, kCodeAOffset, db->layout, bytes);
  PutKey(db, 2, bytes, length, &sequence);
  length = CodeAndNumber(record, kCodeBOffset, db->layout, bytes);
  PutKey(db, 3, bytes, length, &sequence);
  if (!NameDKeyIsNull(record)) {
    memcpy(bytes, record + kNameDOffset, kNameLength);
    bytes[kNameLength] = (uint8_t)(WordB(record) >> 8);
    bytes[kNameLength + 1] = (uint8_t)WordB(record);
    PutKey(db, 4, bytes, kNameLength + 2, &sequence);
  }
  PutKey(db, 5, record + kNameAOffset, kNameLength, &sequence);
  PutKey(db, 6, record + kNameBOffset, kNameLength, &sequence);
  PutKey(db, 7, record + kNameCOffset, kNameLength, &sequence);
  MDB_val keyValue = {sizeof sequence, &sequence};
  MDB_val data = {kMailRecordLength, (void*)record};
  Check(mdb_put(db->txn, db->records, &keyValue, &data, MDB_APPEND), "mdb_put records");
  db->nextSequence++;
  return 1;
}

static const uint8_t* RecordAt(MailDatabase* db, MDB_val* sequence) {
  MDB_val data;
  Check(mdb_get(db->txn, db->records, sequence, &data), "mdb_get records");
  if (data.mv_size != kMailRecordLength) Fail("source", "holds a short record");
  return data.mv_data;
}

static size_t FileSize(const char* path) {
  struct stat facts;
  return stat(path, &facts) == 0 ? (size_t)facts.st_size : 0;
}

/* Room for the records and their keys, with plenty to spare: the map is address space, not memory. */
static size_t MapSizeFor(size_t inputBytes) { return ((size_t)1 << 30) + 8 * inputBytes; }

static KeyLayout ParseKeyLayout(const char* name) {
  if (strcmp(name, "mail") == 0) return kMailLayout;
  if (strcmp(name, "wide") == 0) return kWideLayout;
  Fail("keys", "are mail or wide");
  return kMailLayout;
}

static int Load(int writeMap, KeyLayout layout, const char* unloadPath, const char* dbPath) {
  UnloadInput input;
  OpenUnload(&input, unloadPath);
  MailDatabase db;
  OpenDatabase(&db, dbPath, 1, writeMap, MapSizeFor(input.size));
  db.layout = layout;
  size_t length = 0;
  long refused = 0;
  const uint8_t* record;
  while ((record = NextUnloadRecord(&input, &length)) != NULL) {
    if (length != kMailRecordLength) Fail(unloadPath, "holds a record that is not 275 bytes");
    refused += !InsertRecord(&db, record);
  }
  CloseDatabase(&db, 1);
  CloseUnload(&input);
  if (refused > 0) fprintf(stderr, "peer: %ld records refused\n", refused);
  return refused > 0;
}

static int Copy(int writeMap, const char* sourcePath, const char* dbPath, int fix) {
  MailDatabase source, db;
  OpenDatabase(&source, sourcePath, 0, 0, 0);
  OpenDatabase(&db, dbPath, 1, writeMap, MapSizeFor(FileSize(sourcePath)));
  source.layout = db.layout = kMailLayout;
  MDB_cursor* cursor;
  Check(mdb_cursor_open(source.txn, fix ? source.records : source.keys[0], &cursor), "mdb_cursor_open");
  MDB_val key, data;
  long refused = 0;
  uint32_t highest = 0;
  int code;
  while ((code = mdb_cursor_get(cursor, &key, &data, MDB_NEXT)) == MDB_SUCCESS) {
    const uint8_t* record = fix ? data.mv_data : RecordAt(&source, &data);
    uint32_t number = KeyZero(record, kMailLayout);
    if (number > highest) highest = number;
    refused += !InsertRecord(&db, record);
  }
  if (code != MDB_NOTFOUND) Check(code, "mdb_cursor_get");
  mdb_cursor_close(cursor);
  if (fix) {
    uint8_t zero[2] = {0, 0};
    MDB_val headerKey = {sizeof zero, zero};
    if (mdb_get(db.txn, db.keys[0], &headerKey, &data) == MDB_NOTFOUND) {
      uint8_t header[kMailRecordLength];
      BuildHeaderRecord(header, (uint16_t)(highest + 1));
      InsertRecord(&db, header);
    }
  }
  CloseDatabase(&db, 1);
  CloseDatabase(&source, 0);
  if (refused > 0) fprintf(stderr, "peer: %ld records refused\n", refused);
  return refused > 0;
}

static int Save(const char* dbPath, const char* unloadPath) {
  MailDatabase db;
  OpenDatabase(&db, dbPath, 0, 0, 0);
  MDB_cursor* cursor;
  Check(mdb_cursor_open(db.txn, db.keys[0], &cursor), "mdb_cursor_open");
  FILE* output = CreateUnload(unloadPath);
  MDB_val key, data;
  int code;
  while ((code = mdb_cursor_get(cursor, &key, &data, MDB_NEXT)) == MDB_SUCCESS)
    WriteUnloadRecord(output, RecordAt(&db, &data), kMailRecordLength);
  if (code != MDB_NOTFOUND) Check(code, "mdb_cursor_get");
  FinishUnload(output, unloadPath);
  mdb_cursor_close(cursor);
  CloseDatabase(&db, 0);
  return 0;
}

int main(int argc, char** argv) {
  int writeMap = argc > 1 && strcmp(argv[1], "--writemap") == 0;
  argv += writeMap;
  argc -= writeMap;
  if (argc == 5 && strcmp(argv[1], "load") == 0) return Load(writeMap, ParseKeyLayout(argv[2]), argv[3], argv[4]);
  if (argc == 4 && strcmp(argv[1], "purge") == 0) return Copy(writeMap, argv[2], argv[3], 0);
  if (argc == 4 && strcmp(argv[1], "fix") == 0) return Copy(writeMap, argv[2], argv[3], 1);
  if (argc == 4 && strcmp(argv[1], "save") == 0) return Save(argv[2], argv[3]);
  fprintf(stderr,
          "usage: lmdb_peer [--writemap] load mail|wide UNLOAD DB | [--writemap] purge|fix SOURCE DB"
          " | save DB UNLOAD\n");
  return 2;
}
