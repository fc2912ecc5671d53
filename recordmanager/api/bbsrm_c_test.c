/* The C API from C: every function of bbsrm/bbsrm.h on a scratch file,
 * compiled as C so that the header stays C (no C++ creeping into it).
 *
 *   bbsrm_c_test DIRECTORY    (an empty directory to work in)
 *
 * Exits 0 when every check holds; otherwise names each failed check. */
#include <bbsrm/bbsrm.h>
#include <stdio.h>
#include <string.h>

/* Failed checks across the whole run. CHECK only adds to it and goes on, so one run can name
   several failures; main makes exit status 1 of any count above zero. */
static int failures = 0;

/* The do/while (0) makes the macro one statement, usable under an if without braces. The condition
   is evaluated exactly once, which matters because most conditions are calls that insert, delete
   or move the position. As it never leaves the function, a failed open needs its own NULL test
   afterwards. */
#define CHECK(condition)                                              \
  do {                                                                \
    if (!(condition)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

/* 10-byte records: a 6-character name (key 0) and a 4-byte binary number
 * (key 1, duplicates, modifiable). */
static void MakeRecord(unsigned char* record, const char* name, unsigned number) {
  /* The name field is blanked first so that a shorter name ends up padded: "BOB" is stored as "BOB
     ". */
  memset(record, ' ', 6);
  /* Copies without the terminator. The name must be at most 6 characters; a longer one would spill
     into the number's bytes. */
  memcpy(record, name, strlen(name));
  /* Low byte first: 700 is 0x2BC, so byte 6 gets 0xBC and byte 7 gets 0x02. Only the low 16 bits
     are kept, since bytes 8 and 9 are set to zero. */
  record[6] = (unsigned char)number;
  record[7] = (unsigned char)(number >> 8);
  record[8] = 0;
  record[9] = 0;
}

/* Points at the command line argument; main sets it before the first check, as Named builds every
   path from it. */
static const char* directory;

/* A file name in the working directory. */
static const char* Named(char* name, size_t size, const char* file) {
  /* The buffer is handed back so that the call can stand directly as an argument of create or
     open. The pointer is the caller's own buffer, so the next Named on it changes the earlier name
     too. */
  snprintf(name, size, "%s/%s", directory, file);
  return name;
}

/* The name field of a record read, for comparing. */
static int NameIs(const unsigned char* record, const char* name) {
  /* Six padded characters and the terminator snprintf writes. Only the six are compared, so "BOB"
     matches a field holding "BOB   " and the number after it plays no part. */
  char padded[7];
  snprintf(padded, sizeof padded, "%-6s", name);
  return memcmp(record, padded, 6) == 0;
}

static void CheckTheFirstCalls(void);
static void CheckRangeReads(void);
static void CheckDelete(void);
static void CheckSync(void);
static void CheckEveryArgument(void);
static void CheckReasonAndVersion(void);

int main(int argc, char** argv) {
  /* Wrong usage exits with 2, apart from the 1 that stands for failed checks. */
  if (argc != 2) {
    fprintf(stderr, "usage: bbsrm_c_test DIRECTORY\n");
    return 2;
  }
  directory = argv[1];
  /* The groups work on files of their own names, so none depends on records another one left
     behind. */
  CheckTheFirstCalls();
  CheckRangeReads();
  CheckDelete();
  CheckSync();
  CheckEveryArgument();
  CheckReasonAndVersion();
  if (failures > 0) fprintf(stderr, "%d checks failed\n", failures);
  /* The count itself is not the exit status: many systems keep only its low 8 bits, and 256
     failures would look like success. */
  return failures == 0 ? 0 : 1;
}

/* Takes one file through its life: create, insert, read, update, close and reopen. Segment
   positions count from 1, so {1, 6} covers bytes 0 to 5 of MakeRecord's layout and {7, 4} bytes 6
   to 9. Each step builds on the records and the position the earlier ones left. */
static void CheckTheFirstCalls(void) {
  char name[4096];
  Named(name, sizeof name, "TEST.BTR");
  const bbsrm_key_segment segments[] = {
      {1, 6, 0, 0},
      {7, 4, BBSRM_KEY_BINARY | BBSRM_KEY_DUPLICATES | BBSRM_KEY_MODIFIABLE, 0},
  };
  /* Replace is 0, so this succeeds only when no TEST.BTR exists yet: a second run in the same
     directory fails here, which is why the directory has to be empty. */
  CHECK(bbsrm_create(name, 10, 512, segments, 2, 0) == BBSRM_SUCCESS);
  CHECK(bbsrm_create(name, 10, 512, segments, 2, 0) == BBSRM_CREATE_IO_ERROR);
  /* With replace set, the existing file is no obstacle and the page size of 500 is what gets
     refused. The open that follows expects the file still to be there and usable. */
  CHECK(bbsrm_create(name, 10, 500, segments, 2, 1) == BBSRM_PAGE_SIZE_ERROR);

  bbsrm_file* file = NULL;
  CHECK(bbsrm_open(name, BBSRM_OPEN_NORMAL, &file) == BBSRM_SUCCESS);
  /* CHECK has only counted the failure; bbsrm_open leaves NULL in the handle when it fails, so
     there is nothing to go on with. */
  if (file == NULL) return;
  CHECK(bbsrm_record_length(file) == 10);
  unsigned char record[10];
  MakeRecord(record, "BOB", 700);
  CHECK(bbsrm_insert(file, record, sizeof record) == BBSRM_SUCCESS);
  MakeRecord(record, "ALICE", 3);
  CHECK(bbsrm_insert(file, record, sizeof record) == BBSRM_SUCCESS);
  /* The same ALICE record again: key 0 is created without BBSRM_KEY_DUPLICATES, so its value may
     occur only once. */
  CHECK(bbsrm_insert(file, record, sizeof record) == BBSRM_DUPLICATE_KEY);
  CHECK(bbsrm_insert(file, record, 9) == BBSRM_DATA_BUFFER_LENGTH);
  /* Of the four inserts two were refused, one for its key and one for its length, and neither may
     be counted. */
  CHECK(bbsrm_record_count(file) == 2);

  unsigned char found[16];
  size_t length = 0;
  CHECK(bbsrm_get_equal(file, 0, "BOB   ", 6, found, sizeof found, &length) == BBSRM_SUCCESS);
  /* The buffer has 16 bytes, but length reports the 10 of the record. The low byte of 700 is 188. */
  CHECK(length == 10 && memcmp(found, "BOB   ", 6) == 0 && found[6] == (700 & 0xFF));
  CHECK(bbsrm_get_equal(file, 0, "CAROL ", 6, found, sizeof found, &length) == BBSRM_KEY_NOT_FOUND);
  /* A key value has to be given at its full 6 bytes: a short one is refused, not padded with
     spaces to match. */
  CHECK(bbsrm_get_equal(file, 0, "BOB", 3, found, sizeof found, &length) == BBSRM_KEY_BUFFER_TOO_SHORT);

  /* Update the current record (BOB, found above by Get Equal) to 1. */
  CHECK(bbsrm_get_equal(file, 0, "BOB   ", 6, found, sizeof found, &length) == BBSRM_SUCCESS);
  MakeRecord(record, "BOB", 1);
  /* Update names no record; it rewrites the one the last read made current. The number may go from
     700 to 1 because key 1 carries BBSRM_KEY_MODIFIABLE. */
  CHECK(bbsrm_update(file, record, sizeof record) == BBSRM_SUCCESS);

  /* Key 1 now orders BOB (1) before ALICE (3). */
  CHECK(bbsrm_get_first(file, 1, found, sizeof found, &length) == BBSRM_SUCCESS);
  CHECK(memcmp(found, "BOB   ", 6) == 0);
  CHECK(bbsrm_get_next(file, 1, found, sizeof found, &length) == BBSRM_SUCCESS);
  CHECK(memcmp(found, "ALICE ", 6) == 0);
  CHECK(bbsrm_get_next(file, 1, found, sizeof found, &length) == BBSRM_END_OF_FILE);
  /* Two segments made two keys, numbered 0 and 1, so 2 is the first number that does not exist. */
  CHECK(bbsrm_get_first(file, 2, found, sizeof found, &length) == BBSRM_INVALID_KEY_NUMBER);
  CHECK(bbsrm_close(file) == BBSRM_SUCCESS);

  /* Physical order is the order of insertion; read-only refuses writes. */
  CHECK(bbsrm_open(name, BBSRM_OPEN_READ_ONLY, &file) == BBSRM_SUCCESS);
  if (file == NULL) return;
  CHECK(bbsrm_step_next(file, found, sizeof found, &length) == BBSRM_SUCCESS);
  /* The 1 shows that the update outlived the close. BOB still comes first: updating changed its
     place in key 1 but not its physical place. */
  CHECK(memcmp(found, "BOB   ", 6) == 0 && found[6] == 1);
  CHECK(bbsrm_step_next(file, found, sizeof found, &length) == BBSRM_SUCCESS);
  CHECK(memcmp(found, "ALICE ", 6) == 0);
  CHECK(bbsrm_step_next(file, found, sizeof found, &length) == BBSRM_END_OF_FILE);
  /* The record still holds BOB, whose key is taken, yet the status is about access: the open mode
     decides before the key is looked at. */
  CHECK(bbsrm_insert(file, record, sizeof record) == BBSRM_ACCESS_DENIED);
  /* Read-only and normal opens share a file; an accelerated one holds it alone. */
  bbsrm_file* second = NULL;
  CHECK(bbsrm_open(name, BBSRM_OPEN_NORMAL, &second) == BBSRM_SUCCESS && second != NULL);
  CHECK(bbsrm_close(second) == BBSRM_SUCCESS);
  second = NULL;
  /* The read-only handle is still open here, and that alone keeps the accelerated open out. The
     handle must come back NULL with the failure. */
  CHECK(bbsrm_open(name, BBSRM_OPEN_ACCELERATED, &second) == BBSRM_FILE_LOCKED && second == NULL);
  CHECK(bbsrm_close(file) == BBSRM_SUCCESS);
  CHECK(bbsrm_close(NULL) == BBSRM_FILE_NOT_OPEN);

  CHECK(strcmp(bbsrm_status_text(BBSRM_KEY_NOT_FOUND), "key value not found") == 0);
  CHECK(strcmp(bbsrm_status_text(-7), "unknown status") == 0);
  /* Compares one character, which works while the major version is a single digit;
     CheckReasonAndVersion compares the whole text. */
  CHECK(bbsrm_version()[0] == '0' + BBSRM_VERSION_MAJOR);
}

/* A file of users by name (key 0) and by a number with duplicates (key 1),
 * opened normal: ALICE 5, BOB 9, CAROL 5, DAVE 2, ERIN 5. */
static bbsrm_file* UsersFile(const char* file) {
  /* Returns the open handle, which the caller must close, or NULL when the open failed. By key 1
     the users run DAVE 2, then ALICE, CAROL and ERIN with 5 in order of insertion, then BOB 9. */
  char name[4096];
  Named(name, sizeof name, file);
  const bbsrm_key_segment segments[] = {
      {1, 6, 0, 0},
      {7, 4, BBSRM_KEY_BINARY | BBSRM_KEY_DUPLICATES | BBSRM_KEY_MODIFIABLE, 0},
  };
  /* Replace is 1, so a file left from an earlier run is overwritten and the five records are
     always the whole content. */
  CHECK(bbsrm_create(name, 10, 512, segments, 2, 1) == BBSRM_SUCCESS);
  bbsrm_file* opened = NULL;
  CHECK(bbsrm_open(name, BBSRM_OPEN_NORMAL, &opened) == BBSRM_SUCCESS);
  if (opened == NULL) return NULL;
  const char* names[] = {"ALICE", "BOB", "CAROL", "DAVE", "ERIN"};
  const unsigned numbers[] = {5, 9, 5, 2, 5};
  unsigned char record[10];
  /* Names go in alphabetically, so physical order equals key 0 order. The last insert leaves ERIN
     current, which CheckEveryArgument relies on. */
  for (int i = 0; i < 5; ++i) {
    MakeRecord(record, names[i], numbers[i]);
    CHECK(bbsrm_insert(opened, record, sizeof record) == BBSRM_SUCCESS);
  }
  return opened;
}

static void CheckRangeReads(void) {
  bbsrm_file* file = UsersFile("RANGE.BTR");
  if (file == NULL) return;
  unsigned char found[10];
  size_t length = 0;
  /* Nothing current in a fresh open; Step Next is current for no key. */
  char name[4096];
  /* The inserts left a position in this handle; only closing and opening again gives one with
     nothing current. */
  CHECK(bbsrm_close(file) == BBSRM_SUCCESS);
  CHECK(bbsrm_open(Named(name, sizeof name, "RANGE.BTR"), BBSRM_OPEN_NORMAL, &file) == BBSRM_SUCCESS);
  if (file == NULL) return;
  CHECK(bbsrm_get_previous(file, 0, found, sizeof found, &length) == BBSRM_INVALID_POSITIONING);
  CHECK(bbsrm_step_next(file, found, sizeof found, &length) == BBSRM_SUCCESS);
  CHECK(bbsrm_get_previous(file, 0, found, sizeof found, &length) == BBSRM_DIFFERENT_KEY_NUMBER);

  /* From "BZ" onwards, then back past the start. */
  CHECK(bbsrm_get_greater_or_equal(file, 0, "BZ    ", 6, found, sizeof found, &length) == BBSRM_SUCCESS);
  /* "BZ" is not stored; it falls between BOB and CAROL, so the read lands on the next higher name. */
  CHECK(length == 10 && NameIs(found, "CAROL"));
  CHECK(bbsrm_get_next(file, 0, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "DAVE"));
  CHECK(bbsrm_get_previous(file, 0, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "CAROL"));
  CHECK(bbsrm_get_previous(file, 0, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "BOB"));
  CHECK(bbsrm_get_previous(file, 0, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "ALICE"));
  CHECK(bbsrm_get_previous(file, 0, found, sizeof found, &length) == BBSRM_END_OF_FILE);
  CHECK(NameIs(found, "ALICE")); /* a failed read leaves the buffer */
  /* Running off the start did not drop the key: the handle still belongs to key 0, so going on by
     key 1 is refused. */
  CHECK(bbsrm_get_previous(file, 1, found, sizeof found, &length) == BBSRM_DIFFERENT_KEY_NUMBER);

  /* Each of the four from a value held, and past either end. */
  CHECK(bbsrm_get_greater_or_equal(file, 0, "BOB   ", 6, found, sizeof found, &length) == BBSRM_SUCCESS &&
        NameIs(found, "BOB"));
  /* These four calls start from the value given, not from the current record, so they can follow
     one another in any order. */
  CHECK(bbsrm_get_greater(file, 0, "BOB   ", 6, found, sizeof found, &length) == BBSRM_SUCCESS &&
        NameIs(found, "CAROL"));
  CHECK(bbsrm_get_less(file, 0, "BOB   ", 6, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "ALICE"));
  CHECK(bbsrm_get_less_or_equal(file, 0, "BOB   ", 6, found, sizeof found, &length) == BBSRM_SUCCESS &&
        NameIs(found, "BOB"));
  CHECK(bbsrm_get_less(file, 0, "ALICE ", 6, found, sizeof found, &length) == BBSRM_END_OF_FILE);
  CHECK(bbsrm_get_greater(file, 0, "ERIN  ", 6, found, sizeof found, &length) == BBSRM_END_OF_FILE);
  CHECK(bbsrm_get_greater_or_equal(file, 0, "ZZZZZZ", 6, found, sizeof found, &length) == BBSRM_END_OF_FILE);
  /* A space sorts before the L of ALICE, so "A     " is below every name stored, just as "ZZZZZZ"
     is above them all. */
  CHECK(bbsrm_get_less_or_equal(file, 0, "A     ", 6, found, sizeof found, &length) == BBSRM_END_OF_FILE);
  CHECK(bbsrm_get_last(file, 0, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "ERIN"));
  CHECK(bbsrm_get_next(file, 0, found, sizeof found, &length) == BBSRM_END_OF_FILE);

  /* Duplicates of 5: ALICE, CAROL, ERIN forwards, the reverse backwards. */
  const unsigned char five[4] = {5, 0, 0, 0};
  CHECK(bbsrm_get_greater_or_equal(file, 1, five, 4, found, sizeof found, &length) == BBSRM_SUCCESS &&
        NameIs(found, "ALICE"));
  CHECK(bbsrm_get_next(file, 1, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "CAROL"));
  /* Coming from above, the read lands on the last duplicate, ERIN, where greater-or-equal lands on
     the first, ALICE. */
  CHECK(bbsrm_get_less_or_equal(file, 1, five, 4, found, sizeof found, &length) == BBSRM_SUCCESS &&
        NameIs(found, "ERIN"));
  CHECK(bbsrm_get_previous(file, 1, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "CAROL"));
  CHECK(bbsrm_get_previous(file, 1, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "ALICE"));
  CHECK(bbsrm_get_previous(file, 1, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "DAVE"));
  /* A strict comparison passes over all three records with 5: down to DAVE with 2 here, up to BOB
     with 9 in the next check. */
  CHECK(bbsrm_get_less(file, 1, five, 4, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "DAVE"));
  CHECK(bbsrm_get_greater(file, 1, five, 4, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "BOB"));
  /* 0x105 = 261 is above 9: binary keys order as numbers, not as bytes. */
  const unsigned char big[4] = {5, 1, 0, 0};
  /* Compared byte by byte, 5 would come before BOB's 9 and the answer would be ERIN, the last of
     the fives. */
  CHECK(bbsrm_get_less(file, 1, big, 4, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "BOB"));
  CHECK(bbsrm_get_last(file, 1, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "BOB"));
  CHECK(bbsrm_get_last(file, 2, found, sizeof found, &length) == BBSRM_INVALID_KEY_NUMBER);
  CHECK(bbsrm_get_greater(file, 2, five, 4, found, sizeof found, &length) == BBSRM_INVALID_KEY_NUMBER);

  /* After an insert, Get Previous goes on by any key. */
  unsigned char record[10];
  MakeRecord(record, "CARL", 7);
  CHECK(bbsrm_insert(file, record, sizeof record) == BBSRM_SUCCESS);
  /* CARL sorts between BOB and CAROL, so the record before the one just inserted is BOB. */
  CHECK(bbsrm_get_previous(file, 0, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "BOB"));
  /* The comma operator fills the record first and then yields its address; sizeof stands outside
     it and still sees the array of 10 bytes. FRED becomes the last of the fives, right after ERIN. */
  CHECK(bbsrm_insert(file, (MakeRecord(record, "FRED", 5), record), sizeof record) == BBSRM_SUCCESS);
  CHECK(bbsrm_get_previous(file, 1, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "ERIN"));
  CHECK(bbsrm_close(file) == BBSRM_SUCCESS);
}

static void CheckDelete(void) {
  bbsrm_file* file = UsersFile("DELETE.BTR");
  if (file == NULL) return;
  unsigned char found[10];
  size_t length = 0;
  /* Delete takes no key either; this read picks CAROL as the record it will remove. */
  CHECK(bbsrm_get_equal(file, 0, "CAROL ", 6, found, sizeof found, &length) == BBSRM_SUCCESS);
  CHECK(bbsrm_delete(file) == BBSRM_SUCCESS);
  CHECK(bbsrm_record_count(file) == 4);
  CHECK(bbsrm_delete(file) == BBSRM_RECORD_CHANGED); /* gone already */
  /* The walk goes on from where it stood, by the key and physically. */
  CHECK(bbsrm_get_next(file, 0, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "DAVE"));
  /* The walk is now on DAVE, and stepping back must pass over the gap where CAROL was. */
  CHECK(bbsrm_get_previous(file, 0, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "BOB"));
  CHECK(bbsrm_get_equal(file, 0, "CAROL ", 6, found, sizeof found, &length) == BBSRM_KEY_NOT_FOUND);
  const unsigned char five[4] = {5, 0, 0, 0};
  CHECK(bbsrm_get_greater_or_equal(file, 1, five, 4, found, sizeof found, &length) == BBSRM_SUCCESS &&
        NameIs(found, "ALICE"));
  /* CAROL has left the duplicates of key 1 as well: ALICE is followed directly by ERIN. */
  CHECK(bbsrm_get_next(file, 1, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "ERIN"));
  /* Its unique key is free again. */
  unsigned char record[10];
  MakeRecord(record, "CAROL", 1);
  CHECK(bbsrm_insert(file, record, sizeof record) == BBSRM_SUCCESS);
  CHECK(bbsrm_close(file) == BBSRM_SUCCESS);

  char name[4096];
  Named(name, sizeof name, "DELETE.BTR");
  CHECK(bbsrm_open(name, BBSRM_OPEN_READ_ONLY, &file) == BBSRM_SUCCESS);
  if (file == NULL) return;
  /* Nothing is current in this fresh handle, yet the status is about access. The same call on a
     normal open, at the end of this function, gives BBSRM_INVALID_POSITIONING. */
  CHECK(bbsrm_delete(file) == BBSRM_ACCESS_DENIED);
  /* Physically: the deleted record is gone, the new CAROL last. */
  const char* expected[] = {"ALICE", "BOB", "DAVE", "ERIN", "CAROL"};
  for (int i = 0; i < 5; ++i) {
    CHECK(bbsrm_step_next(file, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, expected[i]));
  }
  CHECK(bbsrm_step_next(file, found, sizeof found, &length) == BBSRM_END_OF_FILE);
  /* The 1 tells the new CAROL from the deleted one, which had 5. */
  CHECK(bbsrm_get_equal(file, 0, "CAROL ", 6, found, sizeof found, &length) == BBSRM_SUCCESS && found[6] == 1);
  CHECK(bbsrm_close(file) == BBSRM_SUCCESS);
  CHECK(bbsrm_open(name, BBSRM_OPEN_NORMAL, &file) == BBSRM_SUCCESS);
  if (file == NULL) return;
  CHECK(bbsrm_delete(file) == BBSRM_INVALID_POSITIONING);
  CHECK(bbsrm_close(file) == BBSRM_SUCCESS);
}

/* Sync must succeed in each open mode: here on a normal handle with fresh inserts, below on one
   that cannot write and one that holds the file alone. */
static void CheckSync(void) {
  bbsrm_file* file = UsersFile("SYNC.BTR");
  if (file == NULL) return;
  CHECK(bbsrm_sync(file) == BBSRM_SUCCESS);
  CHECK(bbsrm_close(file) == BBSRM_SUCCESS);
  char name[4096];
  Named(name, sizeof name, "SYNC.BTR");
  const int modes[] = {BBSRM_OPEN_READ_ONLY, BBSRM_OPEN_ACCELERATED};
  for (int i = 0; i < 2; ++i) {
    /* Each pass closes its handle before the next open, as an accelerated open is refused while
       another handle is open. */
    CHECK(bbsrm_open(name, modes[i], &file) == BBSRM_SUCCESS);
    if (file == NULL) return;
    CHECK(bbsrm_sync(file) == BBSRM_SUCCESS);
    CHECK(bbsrm_record_count(file) == 5);
    CHECK(bbsrm_close(file) == BBSRM_SUCCESS);
  }
}

/* Every call with every argument that is not what it should be: a status,
 * never a crash, and nothing changed. */
static void CheckEveryArgument(void) {
  bbsrm_file* file = UsersFile("ARGS.BTR");
  if (file == NULL) return;
  unsigned char found[10];
  unsigned char small[9];
  /* A marker value: a refused call must leave length untouched, which the checks for 77 below
     confirm. */
  size_t length = 77;
  const char* bob = "BOB   ";
  CHECK(bbsrm_get_first(NULL, 0, found, sizeof found, &length) == BBSRM_FILE_NOT_OPEN);
  CHECK(bbsrm_get_last(NULL, 0, found, sizeof found, &length) == BBSRM_FILE_NOT_OPEN);
  CHECK(bbsrm_get_next(NULL, 0, found, sizeof found, &length) == BBSRM_FILE_NOT_OPEN);
  CHECK(bbsrm_get_previous(NULL, 0, found, sizeof found, &length) == BBSRM_FILE_NOT_OPEN);
  CHECK(bbsrm_step_next(NULL, found, sizeof found, &length) == BBSRM_FILE_NOT_OPEN);
  CHECK(bbsrm_get_equal(NULL, 0, bob, 6, found, sizeof found, &length) == BBSRM_FILE_NOT_OPEN);
  CHECK(bbsrm_get_greater(NULL, 0, bob, 6, found, sizeof found, &length) == BBSRM_FILE_NOT_OPEN);
  CHECK(bbsrm_get_greater_or_equal(NULL, 0, bob, 6, found, sizeof found, &length) == BBSRM_FILE_NOT_OPEN);
  CHECK(bbsrm_get_less(NULL, 0, bob, 6, found, sizeof found, &length) == BBSRM_FILE_NOT_OPEN);
  CHECK(bbsrm_get_less_or_equal(NULL, 0, bob, 6, found, sizeof found, &length) == BBSRM_FILE_NOT_OPEN);
  /* The buffer has not been filled yet; that does no harm, because the handle is tested before the
     record is read. */
  CHECK(bbsrm_insert(NULL, found, sizeof found) == BBSRM_FILE_NOT_OPEN);
  CHECK(bbsrm_update(NULL, found, sizeof found) == BBSRM_FILE_NOT_OPEN);
  CHECK(bbsrm_delete(NULL) == BBSRM_FILE_NOT_OPEN);
  CHECK(bbsrm_sync(NULL) == BBSRM_FILE_NOT_OPEN);
  CHECK(bbsrm_close(NULL) == BBSRM_FILE_NOT_OPEN);
  CHECK(bbsrm_record_length(NULL) == 0 && bbsrm_record_count(NULL) == 0);
  CHECK(length == 77);

  /* Record buffers: NULL, too small, no length. */
  CHECK(bbsrm_get_first(file, 0, NULL, sizeof found, &length) == BBSRM_DATA_BUFFER_LENGTH);
  /* Nine bytes, one fewer than the record needs. The size is tested before the read, so the
     position does not move to the last record. */
  CHECK(bbsrm_get_last(file, 0, small, sizeof small, &length) == BBSRM_DATA_BUFFER_LENGTH);
  CHECK(bbsrm_get_first(file, 0, found, sizeof found, NULL) == BBSRM_DATA_BUFFER_LENGTH);
  /* The key value here is valid, so the call gets past the key checks and is stopped by the record
     buffer. */
  CHECK(bbsrm_get_greater(file, 0, bob, 6, small, sizeof small, &length) == BBSRM_DATA_BUFFER_LENGTH);
  CHECK(bbsrm_get_less(file, 0, bob, 6, found, sizeof found, NULL) == BBSRM_DATA_BUFFER_LENGTH);
  CHECK(bbsrm_step_next(file, NULL, 0, &length) == BBSRM_DATA_BUFFER_LENGTH);
  CHECK(length == 77);
  /* Nothing was read: the last insert is still current. */
  CHECK(bbsrm_get_previous(file, 0, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "DAVE"));

  /* Key values: NULL, short, and as long as a buffer can say. */
  CHECK(bbsrm_get_equal(file, 0, NULL, 6, found, sizeof found, &length) == BBSRM_KEY_BUFFER_TOO_SHORT);
  CHECK(bbsrm_get_greater(file, 0, NULL, 0, found, sizeof found, &length) == BBSRM_KEY_BUFFER_TOO_SHORT);
  CHECK(bbsrm_get_less_or_equal(file, 0, bob, 5, found, sizeof found, &length) == BBSRM_KEY_BUFFER_TOO_SHORT);
  /* The literal really has two bytes, the 5 and its terminator, but key 1 needs four. */
  CHECK(bbsrm_get_greater_or_equal(file, 1, "\5", 2, found, sizeof found, &length) == BBSRM_KEY_BUFFER_TOO_SHORT);
  /* Only the key's 6 bytes are copied out of the buffer, so an overstated length is harmless and
     the lookup works as usual. */
  CHECK(bbsrm_get_equal(file, 0, bob, SIZE_MAX, found, sizeof found, &length) == BBSRM_SUCCESS && NameIs(found, "BOB"));
  CHECK(bbsrm_get_greater(file, 0, bob, SIZE_MAX, found, sizeof found, &length) == BBSRM_SUCCESS &&
        NameIs(found, "CAROL"));
  CHECK(bbsrm_get_less(file, 0, bob, SIZE_MAX, found, sizeof found, &length) == BBSRM_SUCCESS &&
        NameIs(found, "ALICE"));
  /* The key number is tested before the key value, so the valid text and huge length do not
     matter. */
  CHECK(bbsrm_get_equal(file, -1, bob, SIZE_MAX, found, sizeof found, &length) == BBSRM_INVALID_KEY_NUMBER);
  CHECK(bbsrm_get_less_or_equal(file, 1000, bob, 6, found, sizeof found, &length) == BBSRM_INVALID_KEY_NUMBER);
  CHECK(bbsrm_get_next(file, -5, found, sizeof found, &length) == BBSRM_INVALID_KEY_NUMBER);
  /* A file has at most 24 keys, numbered 0 to 23, so 24 lies just beyond any possible one. */
  CHECK(bbsrm_get_previous(file, 24, found, sizeof found, &length) == BBSRM_INVALID_KEY_NUMBER);
  /* The capacity may be anything at least the record length. */
  CHECK(bbsrm_get_first(file, 0, found, SIZE_MAX, &length) == BBSRM_SUCCESS && NameIs(found, "ALICE"));

  /* Records to write: NULL, short, long, and a length of SIZE_MAX. */
  unsigned char record[10];
  MakeRecord(record, "ZED", 1);
  CHECK(bbsrm_insert(file, NULL, 10) == BBSRM_DATA_BUFFER_LENGTH);
  CHECK(bbsrm_insert(file, record, 11) == BBSRM_DATA_BUFFER_LENGTH);
  /* The length must equal the record length exactly. It is compared before a copy is built from
     it, so no memory of that size is asked for. */
  CHECK(bbsrm_insert(file, record, SIZE_MAX) == BBSRM_DATA_BUFFER_LENGTH);
  CHECK(bbsrm_update(file, record, SIZE_MAX) == BBSRM_DATA_BUFFER_LENGTH);
  CHECK(bbsrm_update(file, NULL, 0) == BBSRM_DATA_BUFFER_LENGTH);
  CHECK(bbsrm_record_count(file) == 5);
  /* ALICE was current when the two updates were refused; its number is still 5, so neither wrote
     anything. */
  CHECK(bbsrm_get_equal(file, 0, "ALICE ", 6, found, sizeof found, &length) == BBSRM_SUCCESS && found[6] == 5);

  /* Create and open: NULL names and pointers, unknown modes, a segment
   * count no array could hold. */
  const bbsrm_key_segment segment = {1, 6, 0, 0};
  char name[4096];
  Named(name, sizeof name, "NEVER.BTR");
  CHECK(bbsrm_create(NULL, 10, 512, &segment, 1, 0) == BBSRM_INVALID_OPERATION);
  CHECK(bbsrm_create(name, 10, 512, NULL, 1, 0) == BBSRM_INVALID_OPERATION);
  /* There is only one segment behind the pointer; the count is refused before the loop could read
     a second. */
  CHECK(bbsrm_create(name, 10, 512, &segment, SIZE_MAX, 0) == BBSRM_NUMBER_OF_KEYS);
  /* Zero segments is not stopped by the C layer's own argument checks; the status comes from the
     create underneath, as a file needs at least one key. */
  CHECK(bbsrm_create(name, 10, 512, &segment, 0, 0) == BBSRM_NUMBER_OF_KEYS);
  /* Starts out non-NULL so that the next check can see the failed open clear it. The real handle
     stays in file, to be closed at the end. */
  bbsrm_file* other = file;
  CHECK(bbsrm_open(NULL, BBSRM_OPEN_NORMAL, &other) == BBSRM_INVALID_FILE_NAME && other == NULL);
  CHECK(bbsrm_open(name, BBSRM_OPEN_NORMAL, NULL) == BBSRM_INVALID_OPERATION);
  CHECK(bbsrm_open(Named(name, sizeof name, "ARGS.BTR"), 7, &other) == BBSRM_INVALID_OPERATION && other == NULL);
  /* Also shows that the refused creates above left no file of this name behind. */
  CHECK(bbsrm_open(Named(name, sizeof name, "NEVER.BTR"), BBSRM_OPEN_NORMAL, &other) == BBSRM_FILE_NOT_FOUND);
  CHECK(bbsrm_use_process_services(0x100) == BBSRM_INVALID_OPERATION);
  CHECK(bbsrm_close(file) == BBSRM_SUCCESS);
}

static void CheckReasonAndVersion(void) {
  char name[4096];
  /* Two files whose names differ only in letter case (the second renamed
   * so, as Create would take the first for it), and a third spelling. */
  const bbsrm_key_segment segment = {1, 6, 0, 0};
  /* Needs a directory that tells letter case apart: elsewhere Twin.btr and tWIN.btr would be one
     and the same file. */
  CHECK(bbsrm_create(Named(name, sizeof name, "Twin.btr"), 10, 512, &segment, 1, 0) == BBSRM_SUCCESS);
  CHECK(strcmp(bbsrm_last_reason(), "") == 0);
  char other[4096];
  CHECK(bbsrm_create(Named(other, sizeof other, "Other.btr"), 10, 512, &segment, 1, 0) == BBSRM_SUCCESS);
  CHECK(rename(other, Named(name, sizeof name, "tWIN.btr")) == 0);
  bbsrm_file* file = NULL;
  /* No file is spelled TWIN.BTR exactly, but two match it when case is ignored, so the name is
     ambiguous and neither is opened. */
  CHECK(bbsrm_open(Named(name, sizeof name, "TWIN.BTR"), BBSRM_OPEN_NORMAL, &file) == BBSRM_INVALID_FILE_NAME);
  char reason[8192];
  /* Copied because the returned text belongs to the library and can change after a later call; the
     copy also gives the repeat below something independent to be compared with. */
  snprintf(reason, sizeof reason, "%s", bbsrm_last_reason());
  CHECK(strstr(reason, "Twin.btr") != NULL && strstr(reason, "tWIN.btr") != NULL);
  /* Asking again does not take it away. */
  CHECK(strcmp(bbsrm_last_reason(), reason) == 0);
  /* An exact spelling settles it, even with the other file still there. */
  CHECK(bbsrm_open(Named(name, sizeof name, "Twin.btr"), BBSRM_OPEN_NORMAL, &file) == BBSRM_SUCCESS);
  /* The successful open has cleared the reason the failed one left. */
  CHECK(strcmp(bbsrm_last_reason(), "") == 0);
  CHECK(bbsrm_close(file) == BBSRM_SUCCESS);

  char version[32];
  snprintf(version, sizeof version, "%d.%d.%d", BBSRM_VERSION_MAJOR, BBSRM_VERSION_MINOR, BBSRM_VERSION_PATCH);
  CHECK(strcmp(bbsrm_version(), version) == 0);
  /* The function answers for the library linked in, the macro for the header this test was
     compiled with; they differ if the two do not belong together. */
  CHECK(bbsrm_version_number() == BBSRM_VERSION_NUMBER);
  /* Two decimal digits each for minor and patch: 1.2.3 would give 10203. */
  CHECK(BBSRM_VERSION_NUMBER == BBSRM_VERSION_MAJOR * 10000 + BBSRM_VERSION_MINOR * 100 + BBSRM_VERSION_PATCH);
  CHECK(strcmp(bbsrm_status_text(BBSRM_RECORD_CHANGED), "record changed since it was read") == 0);
}
