// rmutil create: a new empty file from the operator's key segments.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/recordmanager/file_names.h"
#include "tools/commands.h"
#include "tools/creation_spec_bytes.h"
#include "tools/status_names.h"

namespace rmutil {
namespace {

bool ParseWordOperand(const std::string& text, const char* what, uint16_t& value) {
  uint32_t number = 0;
  if (!ParseNumber(text, 0xFFFF, number)) {
    ReportError(std::string("bad ") + what + " \"" + text + "\" (a number from 0 to 65535)");
    return false;
  }
  value = static_cast<uint16_t>(number);
  return true;
}

}  // namespace

int CreateCommand(const CommandLine& line) {
  if (line.physical || line.keyGiven || line.operands.size() < 4) return UsageError(kCreateUsage);
  const std::string& name = line.operands[0];
  uint16_t recordLength = 0, pageSize = 0;
  if (!ParseWordOperand(line.operands[1], "record length", recordLength)) return kExitError;
  if (!ParseWordOperand(line.operands[2], "page size", pageSize)) return kExitError;

  std::vector<recordmanager::KeySegment> segments;
  for (size_t i = 3; i < line.operands.size(); ++i) {
    recordmanager::KeySegment segment;
    std::string error;
    if (!ParseSegment(line.operands[i], segment, error)) {
      ReportError("segment " + std::to_string(i - 3) + ": " + error);
      return kExitError;
    }
    segments.push_back(segment);
  }
  uint16_t keyCount = 0;
  std::string error;
  if (!CountKeys(segments, keyCount, error)) {
    ReportError(error);
    return kExitError;
  }

  // An operator's typo must not empty a file that holds records.
  recordmanager::NameLookup existing = recordmanager::LookUpFileName(name);
  if (!line.replace && existing.found()) {
    ReportError(existing.path + " exists; give --replace to replace it");
    return kExitError;
  }
  std::vector<uint8_t> spec = EncodeCreationSpec(recordLength, pageSize, keyCount, segments);
  recordmanager::Status status = recordmanager::CreateFile(name, spec, line.replace);
  if (status != recordmanager::kSuccess) {
    ReportError(name + ": create failed: " + DescribeStatus(status));
    return kExitError;
  }
  return kExitDone;
}

}  // namespace rmutil
