/* Lists the users of a board's user file from a given identifier onwards,
 * in the order of their identifiers, then the users before it, nearest
 * first: one line each, the identifier and the user's value.
 *
 *   list_users_from ID [USERFILE.BTR]
 *
 * An example of the record manager's reads by range (bbsrm/bbsrm.h): Get
 * Greater Or Equal and Get Next forwards, Get Less and Get Previous
 * backwards. See README.md beside it for building it against an installed
 * tree, and bbsrm(3). */
#include <bbsrm/bbsrm.h>
#include <stdio.h>

/* The user record: 110 bytes, the identifier (6 characters, blank-filled)
 * at offset 0 and the value byte at offset 6; key 0 is the identifier. */
#define USER_RECORD_LENGTH 110
#define USER_ID_LENGTH 6
#define USER_VALUE_OFFSET 6

/* Prints the users forwards from the first whose identifier is at least
 * `id`, or backwards from the last before it, and returns the status that
 * ended the walk: BBSRM_END_OF_FILE at either end of the file. */
static bbsrm_status Walk(bbsrm_file* file, const char* id, int forwards) {
  unsigned char record[USER_RECORD_LENGTH];
  size_t length = 0;
  bbsrm_status status = forwards
                            ? bbsrm_get_greater_or_equal(file, 0, id, USER_ID_LENGTH, record, sizeof record, &length)
                            : bbsrm_get_less(file, 0, id, USER_ID_LENGTH, record, sizeof record, &length);
  while (status == BBSRM_SUCCESS) {
    printf("%.*s %u\n", USER_ID_LENGTH, (const char*)record, (unsigned)record[USER_VALUE_OFFSET]);
    status = forwards ? bbsrm_get_next(file, 0, record, sizeof record, &length)
                      : bbsrm_get_previous(file, 0, record, sizeof record, &length);
  }
  return status;
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: list_users_from ID [USERFILE.BTR]\n");
    return 2;
  }
  /* The identifier as the file holds it: blank-filled to its length. */
  char id[USER_ID_LENGTH + 1];
  snprintf(id, sizeof id, "%-*.*s", USER_ID_LENGTH, USER_ID_LENGTH, argv[1]);
  const char* name = argc > 2 ? argv[2] : "USERFILE.BTR";
  bbsrm_file* file = NULL;
  bbsrm_status status = bbsrm_open(name, BBSRM_OPEN_READ_ONLY, &file);
  if (status != BBSRM_SUCCESS) {
    const char* reason = bbsrm_last_reason();
    fprintf(stderr, "list_users_from: %s: %s\n", name, reason[0] != '\0' ? reason : bbsrm_status_text(status));
    return 2;
  }
  if (bbsrm_record_length(file) != USER_RECORD_LENGTH) {
    fprintf(stderr, "list_users_from: %s: not a user file\n", name);
    bbsrm_close(file);
    return 2;
  }
  printf("from %s:\n", id);
  status = Walk(file, id, 1);
  if (status == BBSRM_END_OF_FILE) {
    printf("before %s:\n", id);
    status = Walk(file, id, 0);
  }
  bbsrm_close(file);
  if (status != BBSRM_END_OF_FILE) {
    fprintf(stderr, "list_users_from: %s: %s\n", name, bbsrm_status_text(status));
    return 1;
  }
  return 0;
}
