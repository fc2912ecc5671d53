// rmutil create: a new empty file from the operator's key segments, or with
// the layout of another file (--like).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recordmanager/file_names.h"
#include "tools/commands.h"
#include "tools/status_names.h"

namespace rmutil {
namespace {

// The limit of 0xFFFF given to ParseNumber is what makes the narrowing cast below lossless. On a
// bad operand the message is already written and `value` keeps what it held, so callers just
// return.
bool ParseWordOperand(const std::string& text, const char* what, uint16_t& value) {
  uint32_t number = 0;
  if (!ParseNumber(text, 0xFFFF, number)) {
    ReportError(std::string("bad ") + what + " \"" + text + "\" (a number from 0 to 65535)");
    return false;
  }
  value = static_cast<uint16_t>(number);
  return true;
}

// The creation spec the operands RECORD_LENGTH PAGE_SIZE SEGMENT... give.
bool SpecFromOperands(const std::vector<std::string>& operands, std::vector<uint8_t>& spec) {
  // Operand 0 is the file name, so the record length, page size and first segment are operands 1,
  // 2 and 3. The count is not checked here: CreateCommand has already refused fewer than four.
  uint16_t recordLength = 0, pageSize = 0;
  if (!ParseWordOperand(operands[1], "record length", recordLength)) return false;
  if (!ParseWordOperand(operands[2], "page size", pageSize)) return false;
  std::vector<recordmanager::KeySegment> segments;
  for (size_t i = 3; i < operands.size(); ++i) {
    recordmanager::KeySegment segment;
    std::string error;
    if (!ParseSegment(operands[i], segment, error)) {
      // Messages number the segments from 0: a bad operand 4 is reported as segment 1.
      ReportError("segment " + std::to_string(i - 3) + ": " + error);
      return false;
    }
    segments.push_back(segment);
  }
  uint16_t keyCount = 0;
  // A table that ends with the flag describes an unfinished key, so it is refused before a spec is
  // encoded.
  if (!recordmanager::CountKeys(segments, keyCount)) {
    ReportError("the last key segment has flag 0x0010 but no segment follows it");
    return false;
  }
  spec = recordmanager::EncodeCreationSpec(recordLength, pageSize, keyCount, segments);
  return true;
}

// The creation spec `model` was made with, byte for byte.
bool SpecOfFile(const std::string& model, std::vector<uint8_t>& spec) {
  std::unique_ptr<recordmanager::RecordFile> file;
  recordmanager::Status status = recordmanager::OpenFile(model, recordmanager::kOpenReadOnly, file);
  if (status != recordmanager::kSuccess) {
    ReportError(model + ": open failed: " + DescribeStatus(status));
    return false;
  }
  spec = file->CreationSpec();
  file->Close();
  return true;
}

}  // namespace

int CreateCommand(const CommandLine& line) {
  if (line.physical || line.keyGiven || line.spec) return UsageError(kCreateUsage);
  // With --like the layout comes from the model and the file name stands alone; without it a name,
  // two lengths and at least one segment are needed.
  if (line.likeGiven ? line.operands.size() != 1 : line.operands.size() < 4) return UsageError(kCreateUsage);
  const std::string& name = line.operands[0];
  std::vector<uint8_t> spec;
  // The spec is made before anything is created, so a bad operand or a model that does not open
  // leaves an existing file as it was.
  if (!(line.likeGiven ? SpecOfFile(line.likeFile, spec) : SpecFromOperands(line.operands, spec))) return kExitError;

  // An operator's typo must not empty a file that holds records.
  recordmanager::NameLookup existing = recordmanager::LookUpFileName(name);
  if (!line.replace && existing.found()) {
    ReportError(existing.path + " exists; give --replace to replace it");
    return kExitError;
  }
  recordmanager::Status status = recordmanager::CreateFile(name, spec, line.replace);
  if (status != recordmanager::kSuccess) {
    ReportError(name + ": create failed: " + DescribeStatus(status));
    return kExitError;
  }
  return kExitDone;
}

}  // namespace rmutil
