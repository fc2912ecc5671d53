// rmutil save: every record of a file in the unload format, to standard
// output or into a file written aside and renamed into place.
#include <memory>
#include <string>
#include <vector>

#include "tools/aside_output.h"
#include "tools/commands.h"
#include "tools/key_value_text.h"
#include "tools/output_target.h"
#include "tools/parallel_unload.h"
#include "tools/record_walk.h"
#include "tools/status_names.h"
#include "tools/unload_writer.h"

namespace rmutil {
namespace {

using recordmanager::Status;

struct SaveTally {
  uint64_t saved = 0;
  uint64_t damaged = 0;
  bool failed = false;
};

// A write to standard output that a reader closed (`rmutil save F | head`)
// ends the save quietly, as it does for cat.
bool ReportFailedOutput(const OutputFile& output, const std::string& outputName, bool toStandardOutput) {
  if (toStandardOutput && output.closedPipe()) return false;
  ReportError(DescribeErrno(outputName, output.error()));
  return true;
}

// In physical order a damaged place is reported where it lies, and the walk goes on past it.
SaveTally WriteRecordsInPhysicalOrder(recordmanager::RecordFile& file, const std::string& name, OutputFile& output,
                                      const std::string& outputName, bool toStandardOutput) {
  SaveTally tally;
  UnloadWriter writer(output);
  RecordWalk walk(file, true, 0);
  for (;;) {
    std::span<const uint8_t> record;
    RecordWalk::Step step = walk.Next(record);
    if (step == RecordWalk::Step::kEnd) break;
    if (step == RecordWalk::Step::kDamagedPlace) {
      // Keep what can be kept; the exit code tells that something was not.
      ++tally.damaged;
      ReportError(name + ": damaged place after record " + std::to_string(tally.saved));
      continue;
    }
    if (step == RecordWalk::Step::kStopped) {
      ReportError(walk.DescribeStop(name));
      tally.failed = true;
      return tally;
    }
    if (!writer.Write(record)) break;
    ++tally.saved;
  }
  if (!writer.Finish()) tally.failed = ReportFailedOutput(output, outputName, toStandardOutput);
  return tally;
}

// In key order the records are taken all at once and formatted on several
// threads; like a walk by Get Next, this passes over damaged places.
// With `from`, only the records from the first whose key is at least it.
SaveTally WriteRecordsInKeyOrder(recordmanager::RecordFile& file, int keyNumber, const std::vector<uint8_t>* from,
                                 const std::string& name, OutputFile& output, const std::string& outputName,
                                 bool toStandardOutput) {
  SaveTally tally;
  std::vector<const uint8_t*> records;
  Status status = from != nullptr ? file.RecordsInKeyOrderFrom(keyNumber, *from, records)
                                  : file.RecordsInKeyOrder(keyNumber, records);
  if (status != recordmanager::kSuccess) {
    ReportError(name + ": read after record 0 failed: " + DescribeStatus(status));
    tally.failed = true;
    return tally;
  }
  if (!WriteUnloadInParallel(records, file.RecordLength(), output, outputName)) {
    tally.failed = ReportFailedOutput(output, outputName, toStandardOutput);
  }
  tally.saved = records.size();
  if (RecordWalk(file, false, keyNumber).ReportDamagePassedOver(name)) tally.damaged += 1;
  return tally;
}

}  // namespace

int SaveCommand(const CommandLine& line) {
  if (line.replace || line.spec || line.likeGiven || (line.physical && (line.keyGiven || line.fromGiven)) ||
      line.operands.empty() || line.operands.size() > 2) {
    return UsageError(kSaveUsage);
  }
  const std::string& name = line.operands[0];
  bool toStandardOutput = line.operands.size() == 1 || line.operands[1] == "-";
  std::string outputName = toStandardOutput ? "standard output" : line.operands[1];

  std::unique_ptr<recordmanager::RecordFile> file;
  if (!OpenToRead(name, file)) return kExitError;
  std::vector<uint8_t> from;
  if (line.fromGiven && !FromKeyValue(line, *file, from)) {
    file->Close();
    return kExitError;
  }
  OutputTarget target;
  AsideOutput aside;
  if (!toStandardOutput && (!FindOutputTarget(outputName, *file, name, target) || !aside.Begin(target, outputName))) {
    file->Close();
    return kExitError;
  }
  OutputFile output(toStandardOutput ? 1 : aside.descriptor());
  SaveTally tally;
  if (line.physical) {
    tally = WriteRecordsInPhysicalOrder(*file, name, output, outputName, toStandardOutput);
  } else {
    tally = WriteRecordsInKeyOrder(*file, line.keyNumber, line.fromGiven ? &from : nullptr, name, output, outputName,
                                   toStandardOutput);
  }
  // A save that failed leaves what the output held; the aside file goes.
  if (!toStandardOutput && !tally.failed && !aside.Commit()) tally.failed = true;
  file->Close();
  if (tally.failed) return kExitError;
  return tally.damaged > 0 ? kExitRefused : kExitDone;
}

}  // namespace rmutil
