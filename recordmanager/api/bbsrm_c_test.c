/* The C API from C: every function of bbsrm/bbsrm.h on a scratch file,
 * compiled as C so that the header stays C (no C++ creeping into it).
 *
 *   bbsrm_c_test DIRECTORY    (an empty directory to work in)
 *
 * Exits 0 when every check holds; otherwise names each failed check. */
#include <bbsrm/bbsrm.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;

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
  memset(record, ' ', 6);
  memcpy(record, name, strlen(name));
  record[6] = (unsigned char)number;
  record[7] = (unsigned char)(number >> 8);
  record[8] = 0;
  record[9] = 0;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: bbsrm_c_test DIRECTORY\n");
    return 2;
  }
  char name[4096];
  snprintf(name, sizeof name, "%s/TEST.BTR", argv[1]);
  const bbsrm_key_segment segments[] = {
      {1, 6, 0, 0},
      {7, 4, BBSRM_KEY_BINARY | BBSRM_KEY_DUPLICATES | BBSRM_KEY_MODIFIABLE, 0},
  };
  CHECK(bbsrm_create(name, 10, 512, segments, 2, 0) == BBSRM_SUCCESS);
  CHECK(bbsrm_create(name, 10, 512, segments, 2, 0) == BBSRM_CREATE_IO_ERROR);
  CHECK(bbsrm_create(name, 10, 500, segments, 2, 1) == BBSRM_PAGE_SIZE_ERROR);

  bbsrm_file* file = NULL;
  CHECK(bbsrm_open(name, BBSRM_OPEN_NORMAL, &file) == BBSRM_SUCCESS);
  if (file == NULL) return 1;
  CHECK(bbsrm_record_length(file) == 10);
  unsigned char record[10];
  MakeRecord(record, "BOB", 700);
  CHECK(bbsrm_insert(file, record, sizeof record) == BBSRM_SUCCESS);
  MakeRecord(record, "ALICE", 3);
  CHECK(bbsrm_insert(file, record, sizeof record) == BBSRM_SUCCESS);
  CHECK(bbsrm_insert(file, record, sizeof record) == BBSRM_DUPLICATE_KEY);
  CHECK(bbsrm_insert(file, record, 9) == BBSRM_DATA_BUFFER_LENGTH);
  CHECK(bbsrm_record_count(file) == 2);

  unsigned char found[16];
  size_t length = 0;
  CHECK(bbsrm_get_equal(file, 0, "BOB   ", 6, found, sizeof found, &length) == BBSRM_SUCCESS);
  CHECK(length == 10 && memcmp(found, "BOB   ", 6) == 0 && found[6] == (700 & 0xFF));
  CHECK(bbsrm_get_equal(file, 0, "CAROL ", 6, found, sizeof found, &length) == BBSRM_KEY_NOT_FOUND);
  CHECK(bbsrm_get_equal(file, 0, "BOB", 3, found, sizeof found, &length) == BBSRM_KEY_BUFFER_TOO_SHORT);

  /* Update the current record (BOB, found above by Get Equal) to 1. */
  CHECK(bbsrm_get_equal(file, 0, "BOB   ", 6, found, sizeof found, &length) == BBSRM_SUCCESS);
  MakeRecord(record, "BOB", 1);
  CHECK(bbsrm_update(file, record, sizeof record) == BBSRM_SUCCESS);

  /* Key 1 now orders BOB (1) before ALICE (3). */
  CHECK(bbsrm_get_first(file, 1, found, sizeof found, &length) == BBSRM_SUCCESS);
  CHECK(memcmp(found, "BOB   ", 6) == 0);
  CHECK(bbsrm_get_next(file, 1, found, sizeof found, &length) == BBSRM_SUCCESS);
  CHECK(memcmp(found, "ALICE ", 6) == 0);
  CHECK(bbsrm_get_next(file, 1, found, sizeof found, &length) == BBSRM_END_OF_FILE);
  CHECK(bbsrm_get_first(file, 2, found, sizeof found, &length) == BBSRM_INVALID_KEY_NUMBER);
  CHECK(bbsrm_close(file) == BBSRM_SUCCESS);

  /* Physical order is the order of insertion; read-only refuses writes. */
  CHECK(bbsrm_open(name, BBSRM_OPEN_READ_ONLY, &file) == BBSRM_SUCCESS);
  if (file == NULL) return 1;
  CHECK(bbsrm_step_next(file, found, sizeof found, &length) == BBSRM_SUCCESS);
  CHECK(memcmp(found, "BOB   ", 6) == 0 && found[6] == 1);
  CHECK(bbsrm_step_next(file, found, sizeof found, &length) == BBSRM_SUCCESS);
  CHECK(memcmp(found, "ALICE ", 6) == 0);
  CHECK(bbsrm_step_next(file, found, sizeof found, &length) == BBSRM_END_OF_FILE);
  CHECK(bbsrm_insert(file, record, sizeof record) == BBSRM_ACCESS_DENIED);
  /* Read-only and normal opens share a file; an accelerated one holds it alone. */
  bbsrm_file* second = NULL;
  CHECK(bbsrm_open(name, BBSRM_OPEN_NORMAL, &second) == BBSRM_SUCCESS && second != NULL);
  CHECK(bbsrm_close(second) == BBSRM_SUCCESS);
  second = NULL;
  CHECK(bbsrm_open(name, BBSRM_OPEN_ACCELERATED, &second) == BBSRM_FILE_LOCKED && second == NULL);
  CHECK(bbsrm_close(file) == BBSRM_SUCCESS);
  CHECK(bbsrm_close(NULL) == BBSRM_FILE_NOT_OPEN);

  CHECK(strcmp(bbsrm_status_text(BBSRM_KEY_NOT_FOUND), "key value not found") == 0);
  CHECK(strcmp(bbsrm_status_text(-7), "unknown status") == 0);
  CHECK(bbsrm_version()[0] == '0' + BBSRM_VERSION_MAJOR);

  if (failures > 0) fprintf(stderr, "%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
