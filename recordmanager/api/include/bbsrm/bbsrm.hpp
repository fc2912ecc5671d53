// The record manager of the BBS file utilities, for C++ programs: create,
// open, read, insert, update and delete the records of the board's data
// files (USERFILE.BTR, MAILINDX.BTR, ...), by any key, by range, forwards
// and backwards. The same operations for C are in bbsrm/bbsrm.h, whose
// statuses, open modes, key flags and caveats (threads, processes, fork,
// what the library never does to its host) these share: read them there.
//
// Every operation returns a Status; a failed one changes nothing the caller
// sees (a read that fails leaves its record vector and the position as they
// were). No exceptions are thrown. A File is used by one thread at a time;
// any number of Files, threads and processes may have one file open in the
// normal and read-only modes, while an accelerated open holds it alone.
//
// Link with -lbbsrm (pkg-config bbsrm, or CMake's bbsrm::bbsrm). Stable
// within a major version (BBSRM_VERSION_MAJOR); C++17 or later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bbsrm/bbsrm.h"

namespace bbsrm {

enum class Status : int16_t {
  kSuccess = BBSRM_SUCCESS,
  kInvalidOperation = BBSRM_INVALID_OPERATION,
  kIoError = BBSRM_IO_ERROR,
  kFileNotOpen = BBSRM_FILE_NOT_OPEN,
  kKeyNotFound = BBSRM_KEY_NOT_FOUND,
  kDuplicateKey = BBSRM_DUPLICATE_KEY,
  kInvalidKeyNumber = BBSRM_INVALID_KEY_NUMBER,
  kDifferentKeyNumber = BBSRM_DIFFERENT_KEY_NUMBER,
  kInvalidPositioning = BBSRM_INVALID_POSITIONING,
  kEndOfFile = BBSRM_END_OF_FILE,
  kKeyNotModifiable = BBSRM_KEY_NOT_MODIFIABLE,
  kInvalidFileName = BBSRM_INVALID_FILE_NAME,
  kFileNotFound = BBSRM_FILE_NOT_FOUND,
  kDiskFull = BBSRM_DISK_FULL,
  kKeyBufferTooShort = BBSRM_KEY_BUFFER_TOO_SHORT,
  kDataBufferLength = BBSRM_DATA_BUFFER_LENGTH,
  kPageSizeError = BBSRM_PAGE_SIZE_ERROR,
  kCreateIoError = BBSRM_CREATE_IO_ERROR,
  kNumberOfKeys = BBSRM_NUMBER_OF_KEYS,
  kInvalidKeyPosition = BBSRM_INVALID_KEY_POSITION,
  kInvalidRecordLength = BBSRM_INVALID_RECORD_LENGTH,
  kInvalidKeyLength = BBSRM_INVALID_KEY_LENGTH,
  kNotRecordManagerFile = BBSRM_NOT_RECORD_MANAGER_FILE,
  kAccessDenied = BBSRM_ACCESS_DENIED,
  kRecordChanged = BBSRM_RECORD_CHANGED,
  kFileLocked = BBSRM_FILE_LOCKED,
};

// The status's text, as bbsrm_status_text gives it.
BBSRM_API const char* StatusText(Status status);

// The header's version as one number (10203 for 1.2.3), and the library's
// at run time.
constexpr int kVersionNumber = BBSRM_VERSION_NUMBER;
BBSRM_API int VersionNumber();

// The calling thread's reason for its last refusal by the file-system
// rules (a link not followed, several spellings of a name, permission):
// one line naming the file, empty when its last Open or Create was not
// refused so. As bbsrm_last_reason, a copy.
BBSRM_API std::string LastReason();

// What the library may do to the whole process, only when asked: the
// BBSRM_SERVICE_* bits of bbsrm_use_process_services, with its statuses.
constexpr unsigned kServiceMappingGuard = BBSRM_SERVICE_MAPPING_GUARD;
constexpr unsigned kServiceExitFlush = BBSRM_SERVICE_EXIT_FLUSH;
BBSRM_API Status UseProcessServices(unsigned services);

enum class OpenMode : int {
  kNormal = BBSRM_OPEN_NORMAL,
  kAccelerated = BBSRM_OPEN_ACCELERATED,  // writes reach the disk at Close
  kReadOnly = BBSRM_OPEN_READ_ONLY,
};

constexpr uint16_t kKeyDuplicates = BBSRM_KEY_DUPLICATES;
constexpr uint16_t kKeyModifiable = BBSRM_KEY_MODIFIABLE;
constexpr uint16_t kKeyBinary = BBSRM_KEY_BINARY;
constexpr uint16_t kKeyNull = BBSRM_KEY_NULL;
constexpr uint16_t kKeySegmented = BBSRM_KEY_SEGMENTED;

struct KeySegment {
  uint16_t position = 0;  // 1-based
  uint16_t length = 0;
  uint16_t flags = 0;
  uint8_t nullValue = 0;
};

// A file's layout: what Create takes. Keys are numbered from 0 in the order
// of their segments; a segment with kKeySegmented goes on in the next one.
struct Layout {
  uint16_t recordLength = 0;
  uint16_t pageSize = 1024;  // a multiple of 512 from 512 to 4096
  std::vector<KeySegment> segments;
};

// Creates `name` empty with `layout`. An existing file is replaced,
// atomically, only with `replace`; without it Create gets kCreateIoError.
// Leaves no file open.
BBSRM_API Status Create(const std::string& name, const Layout& layout, bool replace);

using Record = std::vector<uint8_t>;

class BBSRM_API File {
 public:
  File();
  ~File();  // closes the file if it is open
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `name` (DOS rule: a name differing only in letter case finds the
  // file). A File that is open already gets kInvalidOperation.
  Status Open(const std::string& name, OpenMode mode);
  Status Close();
  bool IsOpen() const;

  // The open file's layout and number of records; empty when not open.
  Layout FileLayout() const;
  uint64_t RecordCount() const;

  // The length of key `key`'s value (its segments side by side, as Get
  // Equal and the range reads take it); 0 for a key the file does not have.
  size_t KeyLength(int key) const;

  // Reads into `record`, which gets the record's length, and make it
  // current on key `key`; the statuses are those of bbsrm.h's reads. Get
  // First and Get Last: the ends of key `key`'s order. Get Next and Get
  // Previous: the record after or before the current one in it (duplicates
  // in insertion order forwards, in the reverse backwards). Step Next: the
  // physical order, that of insertion.
  Status GetFirst(int key, Record& record);
  Status GetLast(int key, Record& record);
  Status GetNext(int key, Record& record);
  Status GetPrevious(int key, Record& record);
  Status StepNext(Record& record);

  // Reads from a key value (at least KeyLength(key) bytes, else
  // kKeyBufferTooShort): Get Equal the first record whose key equals it,
  // Get Greater the first above it, Get Greater Or Equal the first at least
  // it, Get Less the last below it, Get Less Or Equal the last at most it.
  // Past either end, kEndOfFile.
  Status GetEqual(int key, const std::vector<uint8_t>& keyValue, Record& record);
  Status GetGreater(int key, const std::vector<uint8_t>& keyValue, Record& record);
  Status GetGreaterOrEqual(int key, const std::vector<uint8_t>& keyValue, Record& record);
  Status GetLess(int key, const std::vector<uint8_t>& keyValue, Record& record);
  Status GetLessOrEqual(int key, const std::vector<uint8_t>& keyValue, Record& record);

  // Insert stores a record of the file's record length and makes it
  // current; Update replaces the current record; Delete removes it from the
  // file and every key (kRecordChanged when another handle changed or
  // deleted it since this one read it).
  Status Insert(const Record& record);
  Status Update(const Record& record);
  Status Delete();

  // Returns once every write that returned before it is on the disk.
  Status Sync();

 private:
  struct Handle;
  Handle* handle_ = nullptr;
};

}  // namespace bbsrm
