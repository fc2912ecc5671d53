// rmutil dump: every record of a file in hex and characters.
#include <memory>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/dump_format.h"
#include "tools/key_value_text.h"
#include "tools/record_walk.h"
#include "tools/status_names.h"

namespace rmutil {

int DumpCommand(const CommandLine& line, OutputFile& screen) {
  // --physical goes with neither --key nor --from: the RecordWalk made for a start value takes no
  // physical flag, so the option would otherwise be dropped unnoticed.
  if (line.replace || line.spec || line.likeGiven || (line.physical && (line.keyGiven || line.fromGiven)) ||
      line.operands.size() != 1) {
    return UsageError(kDumpUsage);
  }
  const std::string& name = line.operands[0];
  std::unique_ptr<recordmanager::RecordFile> file;
  if (!OpenToRead(name, file)) return kExitError;
  std::vector<uint8_t> from;
  // The key's segments come from the open file, so the value cannot be parsed before the open.
  // FromKeyValue has written its own message.
  if (line.fromGiven && !FromKeyValue(line, *file, from)) {
    file->Close();
    return kExitError;
  }
  RecordWalk walk =
      line.fromGiven ? RecordWalk(*file, line.keyNumber, from) : RecordWalk(*file, line.physical, line.keyNumber);
  uint64_t damaged = 0;
  int exitCode = kExitDone;
  std::string text;
  for (;;) {
    std::span<const uint8_t> record;
    RecordWalk::Step step = walk.Next(record);
    if (step == RecordWalk::Step::kEnd) break;
    if (step == RecordWalk::Step::kStopped) {
      ReportError(walk.DescribeStop(name));
      exitCode = kExitError;
      break;
    }
    text.clear();
    if (step == RecordWalk::Step::kDamagedPlace) {
      ++damaged;
      text = "damaged place after record " + std::to_string(walk.records()) + "\n";
    } else {
      AppendDumpRecord(text, walk.records(), record);
    }
    if (!screen.Append(text)) break;
  }
  // Asked after the loop and counted as one, however much was passed over. A stopped walk skips it
  // and keeps kExitError; damage turns an otherwise good dump into kExitRefused.
  if (exitCode == kExitDone && walk.ReportDamagePassedOver(name)) ++damaged;
  file->Close();
  if (exitCode == kExitDone && damaged > 0) exitCode = kExitRefused;
  return exitCode;
}

}  // namespace rmutil
