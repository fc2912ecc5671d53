// rmutil dump: every record of a file in hex and characters.
#include <memory>
#include <string>

#include "tools/commands.h"
#include "tools/dump_format.h"
#include "tools/record_walk.h"
#include "tools/status_names.h"

namespace rmutil {

using recordmanager::Status;

int DumpCommand(const CommandLine& line, OutputFile& screen) {
  // --physical and --key exclude each other, and the options of other commands are refused here
  // because the parser lets them through.
  if (line.replace || line.spec || line.likeGiven || (line.physical && line.keyGiven) || line.operands.size() != 1) {
    return UsageError(kDumpUsage);
  }
  const std::string& name = line.operands[0];
  std::unique_ptr<recordmanager::RecordFile> file;
  if (!OpenToRead(name, file)) return kExitError;
  RecordWalk walk(*file, line.physical, line.keyNumber);
  uint64_t dumped = 0, damaged = 0;
  int exitCode = kExitDone;
  std::string text;
  for (;;) {
    std::span<const uint8_t> record;
    Status status = walk.Next(record);
    if (status == recordmanager::kEndOfFile) break;
    text.clear();
    // Only a physical walk carries on past a read error, leaving a line in the dump where the
    // damage lies. In a walk by key the same status ends the dump.
    if (status == recordmanager::kIoError && walk.physical()) {
      ++damaged;
      text = "damaged place after record " + std::to_string(dumped) + "\n";
    } else if (status != recordmanager::kSuccess) {
      ReportError(name + ": read after record " + std::to_string(dumped) + " failed: " + DescribeStatus(status));
      exitCode = kExitError;
      break;
    } else {
      // Counted before printing, so records start at 1 and `dumped` is the number of the last one
      // in the messages above.
      AppendDumpRecord(text, ++dumped, record);
    }
    if (!screen.Append(text)) break;
  }
  // Skipped after a failed read, which has already been reported.
  if (exitCode == kExitDone && walk.ReportDamagePassedOver(name)) ++damaged;
  file->Close();
  // Damage lowers the result only from done to refused; a read error keeps its own code.
  if (exitCode == kExitDone && damaged > 0) exitCode = kExitRefused;
  return exitCode;
}

}  // namespace rmutil
