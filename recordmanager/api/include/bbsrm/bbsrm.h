/* The record manager of the BBS file utilities, for C and for any language
 * with a C foreign-function interface: open, create, read, insert and update
 * the board's data files (USERFILE.BTR, MAILINDX.BTR, ...).
 *
 * Every function returns a bbsrm_status; 0 is success, and
 * bbsrm_status_text() names each status. A failed call changes nothing the
 * caller sees: a read that fails leaves the record buffer and its length as
 * they were. Names follow the DOS rule: "USERFILE.BTR" finds
 * userfile.btr when no file of exactly that name exists.
 *
 * A bbsrm_file is used by one thread at a time. A file is locked from its
 * open to its close: shared for a read-only open, exclusive otherwise; a
 * second open that cannot have it gets BBSRM_FILE_LOCKED at once.
 *
 * Link with -lbbsrm (pkg-config bbsrm, or CMake's bbsrm::bbsrm).
 * This interface is stable within a major version (BBSRM_VERSION_MAJOR).
 */
#ifndef BBSRM_BBSRM_H
#define BBSRM_BBSRM_H

#include <stddef.h>
#include <stdint.h>

#if defined(BBSRM_BUILDING) && defined(__GNUC__)
#define BBSRM_API __attribute__((visibility("default")))
#else
#define BBSRM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define BBSRM_VERSION_MAJOR 1
#define BBSRM_VERSION_MINOR 0

typedef enum bbsrm_status {
  BBSRM_SUCCESS = 0,
  BBSRM_INVALID_OPERATION = 1,
  BBSRM_IO_ERROR = 2, /* also: the file or the record is damaged */
  BBSRM_FILE_NOT_OPEN = 3,
  BBSRM_KEY_NOT_FOUND = 4,
  BBSRM_DUPLICATE_KEY = 5,
  BBSRM_INVALID_KEY_NUMBER = 6,
  BBSRM_DIFFERENT_KEY_NUMBER = 7,
  BBSRM_INVALID_POSITIONING = 8, /* Update or Get Next without a current record */
  BBSRM_END_OF_FILE = 9,
  BBSRM_KEY_NOT_MODIFIABLE = 10,
  BBSRM_INVALID_FILE_NAME = 11,
  BBSRM_FILE_NOT_FOUND = 12,
  BBSRM_DISK_FULL = 18,
  BBSRM_KEY_BUFFER_TOO_SHORT = 21,
  BBSRM_DATA_BUFFER_LENGTH = 22, /* a record of the wrong length, or a buffer too small */
  BBSRM_PAGE_SIZE_ERROR = 24,
  BBSRM_CREATE_IO_ERROR = 25, /* also: create without replace over an existing file */
  BBSRM_NUMBER_OF_KEYS = 26,
  BBSRM_INVALID_KEY_POSITION = 27,
  BBSRM_INVALID_RECORD_LENGTH = 28,
  BBSRM_INVALID_KEY_LENGTH = 29,
  BBSRM_NOT_RECORD_MANAGER_FILE = 30,
  BBSRM_ACCESS_DENIED = 46, /* the system refuses the file, or a write to a read-only open */
  BBSRM_FILE_LOCKED = 85
} bbsrm_status;

/* The status's text ("key value not found"), the same that the BBS
 * utilities and rmutil show; "unknown status" for a value not listed above
 * (20, "record manager not loaded", is the utilities' alone but has its
 * text too). The text is static. */
BBSRM_API const char* bbsrm_status_text(int status);

/* The library's version, "MAJOR.MINOR.PATCH". */
BBSRM_API const char* bbsrm_version(void);

/* Open modes. */
#define BBSRM_OPEN_NORMAL 0
#define BBSRM_OPEN_ACCELERATED (-1) /* writes reach the disk at close */
#define BBSRM_OPEN_READ_ONLY (-2)

/* Key flags of a segment. */
#define BBSRM_KEY_DUPLICATES 0x0001
#define BBSRM_KEY_MODIFIABLE 0x0002
#define BBSRM_KEY_BINARY 0x0004    /* an unsigned little-endian integer */
#define BBSRM_KEY_NULL 0x0008      /* records whose key is all null value are left out */
#define BBSRM_KEY_SEGMENTED 0x0010 /* the key goes on in the next segment */

typedef struct bbsrm_key_segment {
  uint16_t position; /* 1-based */
  uint16_t length;
  uint16_t flags;
  uint8_t null_value;
} bbsrm_key_segment;

/* Creates `name` empty: records of `record_length` bytes, pages of
 * `page_size` (a multiple of 512 from 512 to 4096), keys numbered from 0 in
 * the order of their segments. An existing file is replaced, atomically,
 * only when `replace` is non-zero. Leaves no file open. */
BBSRM_API bbsrm_status bbsrm_create(const char* name, uint16_t record_length, uint16_t page_size,
                                    const bbsrm_key_segment* segments, size_t segment_count, int replace);

typedef struct bbsrm_file bbsrm_file;

/* Opens `name` in one of the open modes; on success *file is the open file,
 * to be given to bbsrm_close. On failure *file is NULL. */
BBSRM_API bbsrm_status bbsrm_open(const char* name, int mode, bbsrm_file** file);

/* Closes the file and frees it, also when the status is not success (the
 * writes of an accelerated open may then be lost). NULL is allowed. */
BBSRM_API bbsrm_status bbsrm_close(bbsrm_file* file);

/* The length of every record of the file, and its number of records. */
BBSRM_API uint16_t bbsrm_record_length(const bbsrm_file* file);
BBSRM_API uint64_t bbsrm_record_count(const bbsrm_file* file);

/* Reads. On success the record is copied to `record` (which holds
 * `capacity` bytes, at least the record length) and *length is set to the
 * record length. Get First and Get Next go in the order of key `key`;
 * duplicates come in the order they were inserted. Get Equal finds the first
 * record whose key equals `key_value` (`key_length` bytes, at least the
 * key's length: its segments side by side). Step Next goes in physical
 * order, the order of insertion. */
BBSRM_API bbsrm_status bbsrm_get_first(bbsrm_file* file, int key, void* record, size_t capacity, size_t* length);
BBSRM_API bbsrm_status bbsrm_get_next(bbsrm_file* file, int key, void* record, size_t capacity, size_t* length);
BBSRM_API bbsrm_status bbsrm_get_equal(bbsrm_file* file, int key, const void* key_value, size_t key_length,
                                       void* record, size_t capacity, size_t* length);
BBSRM_API bbsrm_status bbsrm_step_next(bbsrm_file* file, void* record, size_t capacity, size_t* length);

/* Insert stores a record (exactly the record length) and makes it current;
 * Update replaces the current record. A clash on a unique key stores
 * nothing (BBSRM_DUPLICATE_KEY). In the normal mode the write has reached
 * the operating system when the call returns. */
BBSRM_API bbsrm_status bbsrm_insert(bbsrm_file* file, const void* record, size_t length);
BBSRM_API bbsrm_status bbsrm_update(bbsrm_file* file, const void* record, size_t length);

#ifdef __cplusplus
}
#endif

#endif /* BBSRM_BBSRM_H */
