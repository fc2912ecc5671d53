// rmutil stat: how a file was created and how many records it holds.
#include <memory>
#include <string>

#include "tools/commands.h"
#include "tools/stat_format.h"
#include "tools/status_names.h"

namespace rmutil {

int StatCommand(const CommandLine& line, OutputFile& screen) {
  if (line.replace || line.physical || line.keyGiven || line.operands.size() != 1) {
    return UsageError(kStatUsage);
  }
  const std::string& name = line.operands[0];
  std::unique_ptr<recordmanager::RecordFile> file;
  recordmanager::Status status = recordmanager::OpenFile(name, recordmanager::kOpenReadOnly, file);
  if (status != recordmanager::kSuccess) {
    ReportError(name + ": open failed: " + DescribeStatus(status));
    return kExitError;
  }
  screen.Append(FormatDescription(file->Description()));
  file->Close();
  return kExitDone;
}

}  // namespace rmutil
