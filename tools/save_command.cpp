// rmutil save: every record of a file in the unload format.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "recordmanager/link_rule.h"
#include "tools/commands.h"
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
  for (;;) {
    std::span<const uint8_t> record;
    Status status = file.StepNext(record);
    if (status == recordmanager::kEndOfFile) break;
    if (status == recordmanager::kIoError) {
      // Keep what can be kept; the exit code tells that something was not.
      ++tally.damaged;
      ReportError(name + ": damaged place after record " + std::to_string(tally.saved));
      continue;
    }
    if (status != recordmanager::kSuccess) {
      ReportError(name + ": read after record " + std::to_string(tally.saved) + " failed: " + DescribeStatus(status));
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
SaveTally WriteRecordsInKeyOrder(recordmanager::RecordFile& file, int keyNumber, const std::string& name,
                                 OutputFile& output, const std::string& outputName, bool toStandardOutput) {
  SaveTally tally;
  std::vector<const uint8_t*> records;
  Status status = file.RecordsInKeyOrder(keyNumber, records);
  if (status != recordmanager::kSuccess) {
    ReportError(name + ": read after record 0 failed: " + DescribeStatus(status));
    tally.failed = true;
    return tally;
  }
  if (!WriteUnloadInParallel(records, file.Description().recordLength, output, outputName)) {
    tally.failed = ReportFailedOutput(output, outputName, toStandardOutput);
  }
  tally.saved = records.size();
  if (RecordWalk(file, false, keyNumber).ReportDamagePassedOver(name)) tally.damaged += 1;
  return tally;
}

// The output is opened without truncating it and compared, by device and
// inode, with the file the record manager opened: another spelling, a link
// or a hard link of the file being saved must not empty it. A link another
// user planted is not followed. An empty file is not truncated either: a
// file system that sees a file cut to nothing and written again may flush
// all of it when it is closed, which would make a save of ten million
// records wait seconds for the disk.
bool OpenOutput(const recordmanager::RecordFile& file, const std::string& name, const std::string& outputName,
                int& fd) {
  std::string target;
  if (recordmanager::FollowPermittedLinks(outputName, target) != recordmanager::kSuccess) {
    ReportError(recordmanager::TakeRefusalReason());
    return false;
  }
  fd = open(outputName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    ReportError(DescribeErrno(outputName, errno));
    return false;
  }
  struct stat output;
  uint64_t device = 0, inode = 0;
  if (fstat(fd, &output) != 0 || !file.Identity(device, inode)) {
    ReportError(DescribeErrno(outputName, errno));
  } else if (output.st_dev == device && output.st_ino == inode) {
    ReportError(outputName + " is " + name + " itself; save it to another file");
  } else if (!S_ISREG(output.st_mode) || output.st_size == 0 || ftruncate(fd, 0) == 0) {
    return true;
  } else {
    ReportError(DescribeErrno(outputName, errno));
  }
  close(fd);
  return false;
}

}  // namespace

int SaveCommand(const CommandLine& line) {
  if (line.replace || line.spec || line.likeGiven || (line.physical && line.keyGiven) || line.operands.empty() ||
      line.operands.size() > 2) {
    return UsageError(kSaveUsage);
  }
  const std::string& name = line.operands[0];
  bool toStandardOutput = line.operands.size() == 1 || line.operands[1] == "-";
  std::string outputName = toStandardOutput ? "standard output" : line.operands[1];

  std::unique_ptr<recordmanager::RecordFile> file;
  if (!OpenToRead(name, file)) return kExitError;
  int fd = 1;
  if (!toStandardOutput && !OpenOutput(*file, name, outputName, fd)) {
    file->Close();
    return kExitError;
  }
  OutputFile output(fd);
  SaveTally tally;
  if (line.physical) {
    tally = WriteRecordsInPhysicalOrder(*file, name, output, outputName, toStandardOutput);
  } else {
    tally = WriteRecordsInKeyOrder(*file, line.keyNumber, name, output, outputName, toStandardOutput);
  }
  if (!toStandardOutput && close(fd) != 0 && !tally.failed) {
    ReportError(DescribeErrno(outputName, errno));
    tally.failed = true;
  }
  file->Close();
  if (tally.failed) return kExitError;
  return tally.damaged > 0 ? kExitRefused : kExitDone;
}

}  // namespace rmutil
