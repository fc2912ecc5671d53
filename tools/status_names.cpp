#include "tools/status_names.h"

#include "recordmanager/record_manager.h"
#include "tools/output_file.h"

namespace rmutil {

const char* StatusName(recordmanager::Status status) {
  using namespace recordmanager;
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
      return "file not found";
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
      return "permission denied";
    case kFileLocked:
      return "file is locked";
  }
  return "status unknown";
}

}  // namespace rmutil

namespace rmutil {

std::string DescribeStatus(recordmanager::Status status) {
  std::string text = "status " + std::to_string(status) + " (" + StatusName(status) + ")";
  // A status alone cannot say which link was not followed or which
  // spellings a name matched.
  std::string reason = recordmanager::TakeRefusalReason();
  return reason.empty() ? text : text + ": " + reason;
}

}  // namespace rmutil

namespace rmutil {

bool OpenToRead(const std::string& name, std::unique_ptr<recordmanager::RecordFile>& file) {
  recordmanager::Status status = recordmanager::OpenFile(name, recordmanager::kOpenReadOnly, file);
  if (status == recordmanager::kSuccess) return true;
  ReportError(name + ": open failed: " + DescribeStatus(status));
  return false;
}

}  // namespace rmutil
