/* Lists the users of a board's user file, in the order of their
 * identifiers: one line each, the identifier and the user's value.
 *
 *   list_users [USERFILE.BTR]
 *
 * An example of the record manager's C API (bbsrm/bbsrm.h); see README.md
 * beside it for building it against an installed tree. */
#include <bbsrm/bbsrm.h>
#include <stdio.h>

/* The user record: 110 bytes, the identifier (6 characters, blank-filled)
 * at offset 0 and the value byte at offset 6; key 0 is the identifier. */
#define USER_RECORD_LENGTH 110
#define USER_ID_LENGTH 6
#define USER_VALUE_OFFSET 6

int main(int argc, char** argv) {
  const char* name = argc > 1 ? argv[1] : "USERFILE.BTR";
  bbsrm_file* file = NULL;
  bbsrm_status status = bbsrm_open(name, BBSRM_OPEN_READ_ONLY, &file);
  if (status != BBSRM_SUCCESS) {
    fprintf(stderr, "list_users: %s: %s\n", name, bbsrm_status_text(status));
    return 2;
  }
  if (bbsrm_record_length(file) != USER_RECORD_LENGTH) {
    fprintf(stderr, "list_users: %s: not a user file (records of %u bytes)\n", name,
            (unsigned)bbsrm_record_length(file));
    bbsrm_close(file);
    return 2;
  }
  unsigned char record[USER_RECORD_LENGTH];
  size_t length = 0;
  for (status = bbsrm_get_first(file, 0, record, sizeof record, &length); status == BBSRM_SUCCESS;
       status = bbsrm_get_next(file, 0, record, sizeof record, &length)) {
    printf("%.*s %u\n", USER_ID_LENGTH, (const char*)record, (unsigned)record[USER_VALUE_OFFSET]);
  }
  bbsrm_close(file);
  if (status != BBSRM_END_OF_FILE) {
    fprintf(stderr, "list_users: %s: %s\n", name, bbsrm_status_text(status));
    return 1;
  }
  return 0;
}
