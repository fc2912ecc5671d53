#include "tools/status_names.h"

#include "recordmanager/record_manager.h"
#include "tools/output_file.h"

namespace rmutil {

std::string DescribeStatus(recordmanager::Status status) {
  std::string text = "status " + std::to_string(status) + " (" + recordmanager::StatusText(status) + ")";
  // A status alone cannot say which link was not followed or which
  // spellings a name matched.
  std::string reason = recordmanager::TakeRefusalReason();
  return reason.empty() ? text : text + ": " + reason;
}

// On success the caller owns the open file and closes it when done; on failure the message is
// already out, so the caller should not report it again.
bool OpenToRead(const std::string& name, std::unique_ptr<recordmanager::RecordFile>& file) {
  recordmanager::Status status = recordmanager::OpenFile(name, recordmanager::kOpenReadOnly, file);
  if (status == recordmanager::kSuccess) return true;
  ReportError(name + ": open failed: " + DescribeStatus(status));
  return false;
}

}  // namespace rmutil
