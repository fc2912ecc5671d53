/*
 * Maps each status code to a fixed English text through a single switch, returning string literals
 * that callers must not free or change.
 */
#include "recordmanager/status.h"

namespace recordmanager {

const char* StatusText(int status) {
  // The switch compares the whole int, so 65541 matches no case; cut to 16 bits it would become 5
  // and pass for a duplicate key. Two constants given the same value would not compile here, while
  // a new constant without a case of its own would silently get the fallback text.
  switch (status) {
    case kSuccess:
      return "success";
    case kInvalidOperation:
      return "invalid operation";
    case kIoError:
      return "I/O error or damaged file";
    case kFileNotOpen:
      return "file not open";
    case kKeyNotFound:
      return "key value not found";
    case kDuplicateKey:
      return "duplicate key value";
    case kInvalidKeyNumber:
      return "invalid key number";
    case kDifferentKeyNumber:
      return "different key number";
    case kInvalidPositioning:
      return "invalid positioning";
    case kEndOfFile:
      return "end of file";
    case kKeyNotModifiable:
      return "key not modifiable";
    case kInvalidFileName:
      return "invalid file name";
    case kFileNotFound:
      return "no such file";
    case kDiskFull:
      return "disk full";
    case kNotLoaded:
      return "record manager not loaded";
    case kKeyBufferTooShort:
      return "key buffer too short";
    case kDataBufferLength:
      return "data buffer length wrong";
    case kPageSizeError:
      return "page size error";
    case kCreateIoError:
      return "create I/O error";
    case kNumberOfKeys:
      return "invalid number of keys";
    case kInvalidKeyPosition:
      return "invalid key position or flags";
    case kInvalidRecordLength:
      return "invalid record length";
    case kInvalidKeyLength:
      return "invalid key length";
    case kNotRecordManagerFile:
      return "not a record manager file";
    case kReadOnlyWrite:
      return "access denied";
    case kRecordChanged:
      return "record changed since it was read";
    case kFileLocked:
      return "file is locked";
  }
  // Negative codes and gaps in the numbering, such as 13, end up here, so the result is never
  // null.
  return "unknown status";
}

}  // namespace recordmanager
