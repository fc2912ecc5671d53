/* The record manager of the BBS file utilities, for C and for any language
 * with a C foreign-function interface: create, open, read, insert, update
 * and delete the records of the board's data files (USERFILE.BTR,
 * MAILINDX.BTR, ...), by any key, by range, forwards and backwards.
 *
 * Every function that can fail returns a bbsrm_status; 0 is success, and
 * bbsrm_status_text() names each status. Every function returns a status
 * for any argument, NULL pointers and a length of SIZE_MAX included: none
 * aborts the program. A failed call changes nothing the caller sees: a read
 * that fails leaves the record buffer, *length and the position as they
 * were. Names follow the DOS rule: "USERFILE.BTR" finds userfile.btr when
 * no file of exactly that name exists.
 *
 * Link with -lbbsrm (pkg-config bbsrm, or CMake's bbsrm::bbsrm). The manual
 * page is bbsrm(3). This interface is stable within a major version
 * (BBSRM_VERSION_MAJOR).
 *
 * Caveats
 *
 * Threads. A bbsrm_file is used by one thread at a time; give each thread
 * its own (open the file once per thread). Any number of handles, threads
 * and processes may have one file open at once in the normal and the
 * read-only mode, which share it; an accelerated open holds the file alone
 * (BBSRM_FILE_LOCKED for it while anyone else has the file open, and for
 * anyone else while it lasts). A record a read copied out stays the
 * caller's, whatever other threads do.
 *
 * Processes. Each request sees every write whose request returned before it
 * began, in any process. Writes are made one at a time, under a short lock
 * of the file, so a read waits at most for one write, never for an open. A
 * unique key is checked against every process's records. An update or
 * delete of a record that another handle changed or deleted since this one
 * read it writes nothing and returns BBSRM_RECORD_CHANGED: read it again
 * and retry. A process killed in the middle of a write leaves the file
 * sound and open to the next process at once.
 *
 * Durability. In the normal mode a write has reached the operating system
 * when the call returns: a crash or kill of the program loses nothing
 * reported. It reaches the disk, and survives a power cut, at bbsrm_sync or
 * bbsrm_close. In the accelerated mode writes may be gathered in memory
 * until then.
 *
 * fork. A child does not inherit usable handles: their locks are the
 * parent's. The child opens the files it needs anew and never uses, nor
 * closes, the parent's bbsrm_file handles; the parent goes on with them.
 *
 * The host process. The library installs no signal handler, registers no
 * exit handler, starts no thread and keeps no global state outside a lock;
 * it leaves the host's signals, exit and allocator as they are. So a host
 * closes its accelerated files itself (their writes are lost otherwise),
 * and a file cut short under a mapping by a program that ignores the lock
 * (truncate(1) on an open file) is a SIGBUS as any mapped file would be.
 * A host that wants either handled asks, once, before it opens its first
 * file: bbsrm_use_process_services(), below.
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

/* The version of this header; bbsrm_version() and bbsrm_version_number()
 * give the library's at run time. BBSRM_VERSION_NUMBER is 10203 for 1.2.3. */
#define BBSRM_VERSION_MAJOR 1
#define BBSRM_VERSION_MINOR 0
#define BBSRM_VERSION_PATCH 0
#define BBSRM_VERSION_NUMBER (BBSRM_VERSION_MAJOR * 10000 + BBSRM_VERSION_MINOR * 100 + BBSRM_VERSION_PATCH)

typedef enum bbsrm_status {
  BBSRM_SUCCESS = 0,
  BBSRM_INVALID_OPERATION = 1, /* also: an unknown open mode, or a NULL where an argument is needed */
  BBSRM_IO_ERROR = 2,          /* also: the file or the record is damaged */
  BBSRM_FILE_NOT_OPEN = 3,     /* a NULL bbsrm_file */
  BBSRM_KEY_NOT_FOUND = 4,
  BBSRM_DUPLICATE_KEY = 5,
  BBSRM_INVALID_KEY_NUMBER = 6,
  BBSRM_DIFFERENT_KEY_NUMBER = 7, /* Get Next or Get Previous on another key than the last read */
  BBSRM_INVALID_POSITIONING = 8,  /* Update, Delete, Get Next or Get Previous without a current record */
  BBSRM_END_OF_FILE = 9,          /* no record past either end */
  BBSRM_KEY_NOT_MODIFIABLE = 10,
  BBSRM_INVALID_FILE_NAME = 11, /* also: several files differing only in letter case, or a link refused */
  BBSRM_FILE_NOT_FOUND = 12,
  BBSRM_DISK_FULL = 18,
  BBSRM_KEY_BUFFER_TOO_SHORT = 21, /* a key value shorter than the key, or NULL */
  BBSRM_DATA_BUFFER_LENGTH = 22,   /* a record of the wrong length, a buffer too small, or NULL */
  BBSRM_PAGE_SIZE_ERROR = 24,
  BBSRM_CREATE_IO_ERROR = 25, /* also: create without replace over an existing file */
  BBSRM_NUMBER_OF_KEYS = 26,
  BBSRM_INVALID_KEY_POSITION = 27,
  BBSRM_INVALID_RECORD_LENGTH = 28,
  BBSRM_INVALID_KEY_LENGTH = 29,
  BBSRM_NOT_RECORD_MANAGER_FILE = 30,
  BBSRM_ACCESS_DENIED = 46,  /* the system refuses the file, or a write to a read-only open */
  BBSRM_RECORD_CHANGED = 80, /* Update/Delete of a record another handle changed or deleted since this one read it */
  BBSRM_FILE_LOCKED = 85     /* an accelerated open holds the file, or the file is open and this one needs it alone */
} bbsrm_status;

/* The status's text ("key value not found"), the same that the BBS
 * utilities and rmutil show; "unknown status" for a value not listed above
 * (20, "record manager not loaded", is the utilities' alone but has its
 * text too). The text is static. Never fails. */
BBSRM_API const char* bbsrm_status_text(int status);

/* The library's version, "MAJOR.MINOR.PATCH" (static text), and the same
 * as BBSRM_VERSION_NUMBER forms it: a program built against one header may
 * check the library it runs with. Never fail. */
BBSRM_API const char* bbsrm_version(void);
BBSRM_API int bbsrm_version_number(void);

/* The calling thread's reason for its last refusal by the file-system
 * rules, one line naming the file: which link was not followed, which
 * spellings of a name were found, what the system refused ("" when its
 * last bbsrm_open or bbsrm_create was not refused so, or it made none). A
 * status alone cannot say that much. Other threads' reasons are their
 * own. The text is valid until the thread's next bbsrm_last_reason,
 * bbsrm_open or bbsrm_create. Never fails. */
BBSRM_API const char* bbsrm_last_reason(void);

/* What the library may do to the whole process, each only when asked (see
 * the caveats above); bits for bbsrm_use_process_services. */
/* A file cut short under a mapping ends the program with exit status 2
 * and one line on standard error naming it, not with a SIGBUS. */
#define BBSRM_SERVICE_MAPPING_GUARD 0x1
/* Files left open in the accelerated mode are flushed at exit(). */
#define BBSRM_SERVICE_EXIT_FLUSH 0x2

/* Turns on the services `services` names (BBSRM_SERVICE_* bits), for the
 * rest of the process's life: a signal handler for SIGBUS (keeping the
 * host's for faults that are not the library's), an exit handler. Ask
 * before the first open: mappings made earlier are not watched. Asking
 * again changes nothing.
 * Returns 0, or BBSRM_INVALID_OPERATION (nothing turned on) for a bit not
 * listed above. */
BBSRM_API bbsrm_status bbsrm_use_process_services(unsigned services);

/* Open modes. */
#define BBSRM_OPEN_NORMAL 0         /* shared; writes reach the system before each call returns */
#define BBSRM_OPEN_ACCELERATED (-1) /* holds the file alone; writes may be gathered until sync or close */
#define BBSRM_OPEN_READ_ONLY (-2)   /* shared; no writes */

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

/* Creates `name` empty.
 *   name           the file's name; NULL: BBSRM_INVALID_OPERATION
 *   record_length  the length of every record, 4 or more and at most page_size - 6 (else 28)
 *   page_size      a multiple of 512 from 512 to 4096 (else 24)
 *   segments       `segment_count` key segments; keys are numbered from 0 in their order, a
 *                  segment flagged BBSRM_KEY_SEGMENTED going on in the next one. NULL with a
 *                  count above 0: BBSRM_INVALID_OPERATION
 *   replace        non-zero: an existing file is replaced, atomically (written aside, then
 *                  renamed over it); 0: an existing file is kept and the call fails (25)
 * Returns 0; 24, 26 (no key or more than 24), 27 (a segment outside the record, an unknown
 * flag, or a last segment that goes on), 28, 29 (a segment of length 0, or a key longer than
 * 255 bytes); 25 (the file exists, or the new file could not be written); 11 (the name is
 * refused: see bbsrm_last_reason), 12 (no such directory), 46 (a directory that may not be
 * written), 85 (the file to replace is open), 18, 2. Leaves no file open. */
BBSRM_API bbsrm_status bbsrm_create(const char* name, uint16_t record_length, uint16_t page_size,
                                    const bbsrm_key_segment* segments, size_t segment_count, int replace);

typedef struct bbsrm_file bbsrm_file;

/* Opens `name` (NULL: BBSRM_INVALID_FILE_NAME) in `mode`, one of the open
 * modes above (another: BBSRM_INVALID_OPERATION). On success *file is the
 * open file, nothing current in it, to be given to bbsrm_close; on failure
 * *file is NULL. `file` NULL: BBSRM_INVALID_OPERATION.
 * Returns 0; 12, 11 (see bbsrm_last_reason), 46 (the system refuses the
 * file), 30 (not a record manager file, or a directory, FIFO, device or
 * socket), 85 (held alone by another open, or open elsewhere and this open
 * is accelerated), 2 (damage in the file: open it read-only to read what is
 * intact), 1. Opening never changes the file. */
BBSRM_API bbsrm_status bbsrm_open(const char* name, int mode, bbsrm_file** file);

/* Closes `file` and frees it, also when the status is not 0 (the writes of
 * an accelerated open may then be lost). Returns 0; 3 for NULL; 18 or 2
 * when what was written could not all be made durable. */
BBSRM_API bbsrm_status bbsrm_close(bbsrm_file* file);

/* The length of every record of the file, and its number of records (as
 * every process's writes have it); 0 for NULL. */
BBSRM_API uint16_t bbsrm_record_length(const bbsrm_file* file);
BBSRM_API uint64_t bbsrm_record_count(const bbsrm_file* file);

/* Reads. Each takes
 *   file      the open file (NULL: 3)
 *   key       the key number, from 0 (a key the file does not have: 6)
 *   record    where the record is copied, `capacity` bytes, at least the record length
 *             (smaller, or NULL: 22, and nothing is read)
 *   length    set to the record length (NULL: 22)
 * and makes the record found current, positioned on `key`, so that Get
 * Next and Get Previous go on from it. Keys order by their bytes, a
 * BBSRM_KEY_BINARY segment as an unsigned number; records of equal keys
 * come in the order they were inserted forwards, and in the reverse
 * backwards. A record whose null key is all null value is not in that key.
 *
 * Get First and Get Last: the first and the last record in key order.
 * Returns 0, 9 (no record), 3, 6, 22, 2. */
BBSRM_API bbsrm_status bbsrm_get_first(bbsrm_file* file, int key, void* record, size_t capacity, size_t* length);
BBSRM_API bbsrm_status bbsrm_get_last(bbsrm_file* file, int key, void* record, size_t capacity, size_t* length);

/* Get Next and Get Previous: the record after or before the current one
 * in the order of `key`, which must be the key of the read that made it
 * current (any key after an insert). A current record deleted since still
 * marks the place to go on from; one updated since goes on from where its
 * key now stands.
 * Returns 0, 9 (none past it), 8 (nothing current), 7 (current by another
 * key, or by Step Next), 3, 6, 22, 2. */
BBSRM_API bbsrm_status bbsrm_get_next(bbsrm_file* file, int key, void* record, size_t capacity, size_t* length);
BBSRM_API bbsrm_status bbsrm_get_previous(bbsrm_file* file, int key, void* record, size_t capacity, size_t* length);

/* Reads from a key value. `key_value` holds `key_length` bytes, at least
 * the key's length: its segments side by side, as they stand in a record
 * (a longer buffer is read no further; shorter, or NULL: 21).
 *
 * Get Equal: the first record whose key equals the value. Returns 0, 4 (no
 * such record), 3, 6, 21, 22, 2. */
BBSRM_API bbsrm_status bbsrm_get_equal(bbsrm_file* file, int key, const void* key_value, size_t key_length,
                                       void* record, size_t capacity, size_t* length);

/* Reads by range: Get Greater the first record whose key is greater than
 * the value, Get Greater Or Equal the first at least the value (of equal
 * ones the first inserted), Get Less the last less than it, Get Less Or
 * Equal the last at most it (of equal ones the last inserted). Then Get Next
 * and Get Previous go on from there: a listing from "M" onwards is Get
 * Greater Or Equal then Get Next to the end.
 * Returns 0, 9 (no such record: past either end), 3, 6, 21, 22, 2. */
BBSRM_API bbsrm_status bbsrm_get_greater(bbsrm_file* file, int key, const void* key_value, size_t key_length,
                                         void* record, size_t capacity, size_t* length);
BBSRM_API bbsrm_status bbsrm_get_greater_or_equal(bbsrm_file* file, int key, const void* key_value, size_t key_length,
                                                  void* record, size_t capacity, size_t* length);
BBSRM_API bbsrm_status bbsrm_get_less(bbsrm_file* file, int key, const void* key_value, size_t key_length, void* record,
                                      size_t capacity, size_t* length);
BBSRM_API bbsrm_status bbsrm_get_less_or_equal(bbsrm_file* file, int key, const void* key_value, size_t key_length,
                                               void* record, size_t capacity, size_t* length);

/* Step Next: the records in physical order, the order they were inserted
 * in, from the first after an open or from the current record's place.
 * The record found is current for no key (Get Next then gets 7). In a
 * damaged file opened read-only, returns 2 once at each damaged place and
 * then goes on past it. Returns 0, 9, 3, 22, 2. */
BBSRM_API bbsrm_status bbsrm_step_next(bbsrm_file* file, void* record, size_t capacity, size_t* length);

/* Writes. Insert stores `record` (`length` bytes, exactly the record length:
 * else, or NULL, 22) as a new record and makes it current for any key;
 * Update replaces the current record with it. A clash on a unique key
 * stores nothing.
 * Returns 0; 5 (a unique key's value is taken), 22, 46 (read-only open, or
 * a file that may not be written), 18, 2, 3; Update also 8 (nothing
 * current), 10 (a key that is not modifiable would change), 80 (another
 * handle changed or deleted the record since this one read it, or this one
 * deleted it). */
BBSRM_API bbsrm_status bbsrm_insert(bbsrm_file* file, const void* record, size_t length);
BBSRM_API bbsrm_status bbsrm_update(bbsrm_file* file, const void* record, size_t length);

/* Removes the current record from the file and every key. Get Next, Get
 * Previous and Step Next go on from where it stood.
 * Returns 0; 8 (nothing current), 80 (another handle changed or deleted it
 * since this one read it, or this one deleted it already), 46, 18, 2, 3. */
BBSRM_API bbsrm_status bbsrm_delete(bbsrm_file* file);

/* Returns when every write that returned before it (by any handle, in any
 * process) is on the disk, so that a power cut loses none of them: in the
 * accelerated mode it writes out what was gathered first. Costs a disk
 * sync; call it where the program must not lose what it reported.
 * Returns 0; 18 or 2 (the disk did not take it), 3. */
BBSRM_API bbsrm_status bbsrm_sync(bbsrm_file* file);

#ifdef __cplusplus
}
#endif

#endif /* BBSRM_BBSRM_H */
