// rmutil stat: how a file was created and how many records it holds; with
// --spec, the arguments that make `rmutil create` give a file that layout.
#include <memory>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/stat_format.h"
#include "tools/status_names.h"

namespace rmutil {
namespace {

// A file created through the call gate may carry file flags, a
// preallocation or reserved bytes that create has no argument for; its
// layout printed as arguments would make a different file.
bool CreateCanReproduce(const recordmanager::RecordFile& file) {
  const recordmanager::FileDescription& description = file.Description();
  std::vector<uint8_t> rebuilt = recordmanager::EncodeCreationSpec(description.recordLength, description.pageSize,
                                                                   description.keyCount, description.segments);
  return rebuilt == file.CreationSpec();
}

}  // namespace

int StatCommand(const CommandLine& line, OutputFile& screen) {
  if (line.replace || line.physical || line.keyGiven || line.likeGiven || line.operands.size() != 1) {
    return UsageError(kStatUsage);
  }
  const std::string& name = line.operands[0];
  std::unique_ptr<recordmanager::RecordFile> file;
  if (!OpenToRead(name, file)) return kExitError;
  int exitCode = kExitDone;
  if (!line.spec) {
    screen.Append(FormatDescription(file->Description()));
  } else if (CreateCanReproduce(*file)) {
    screen.Append(FormatCreateArguments(file->Description()));
  } else {
    ReportError(name + ": its creation spec sets fields that create cannot set; use create --like");
    exitCode = kExitError;
  }
  file->Close();
  return exitCode;
}

}  // namespace rmutil
