// rmutil recover: every intact record of a damaged file into a new file made
// with the same creation spec. The damaged file is only read; its damaged
// places are counted and reported by where they lie in physical order.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "recordmanager/file_names.h"
#include "tools/commands.h"
#include "tools/counted.h"
#include "tools/record_walk.h"
#include "tools/reported_insert.h"
#include "tools/status_names.h"

namespace rmutil {
namespace {

using recordmanager::RecordFile;
using recordmanager::Status;

struct RecoverTally {
  uint64_t read = 0;  // intact records found in the old file
  uint64_t recovered = 0;
  uint64_t refused = 0;
  uint64_t damaged = 0;
  bool failed = false;
};

RecoverTally CopyIntactRecords(RecordFile& oldFile, const std::string& oldName, RecordFile& newFile,
                               const std::string& newName, OutputFile& screen) {
  RecoverTally tally;
  RecordWalk walk(oldFile, true, 0);
  for (;;) {
    std::span<const uint8_t> record;
    RecordWalk::Step step = walk.Next(record);
    if (step == RecordWalk::Step::kEnd) return tally;
    if (step == RecordWalk::Step::kDamagedPlace) {
      ++tally.damaged;
      screen.Append("damaged place after record " + std::to_string(tally.read) + "\n");
      continue;
    }
    if (step == RecordWalk::Step::kStopped) {
      ReportError(walk.DescribeStop(oldName));
      tally.failed = true;
      return tally;
    }
    ++tally.read;
    std::vector<uint8_t> copy(record.begin(), record.end());
    if (!InsertReported(newFile, newName, copy, tally.read, screen, tally.recovered, tally.refused)) {
      tally.failed = true;
      return tally;
    }
  }
}

// A damaged header copy costs no record (the other copy serves) but is
// damage all the same, and the new file has both copies sound again.
uint64_t ReportDamagedHeaderCopies(const RecordFile& oldFile, OutputFile& screen) {
  uint64_t copies = 0;
  for (const recordmanager::DamagedPiece& piece : oldFile.Condition().damage) {
    if (piece.kind != recordmanager::DamagedPiece::Kind::kHeaderCopy) continue;
    screen.Append("damaged header copy at offset " + std::to_string(piece.offset) + "; the other copy was used\n");
    ++copies;
  }
  return copies;
}

// The copy holds the old file's records, so it may be seen only by those
// who could see them there: it is made with the old file's mode (and, run
// as root, its owner), read from the old file's open and given to the new
// one before it takes its name, so no name is looked up again for it.
Status CreateCopyOf(const RecordFile& oldFile, const std::string& newName) {
  recordmanager::FileOwnership ownership;
  Status status = recordmanager::OwnershipOf(oldFile, ownership);
  if (status != recordmanager::kSuccess) return status;
  recordmanager::CreateOptions options;
  options.ownership = ownership;
  return recordmanager::CreateFile(newName, oldFile.CreationSpec(), options);
}

}  // namespace

int RecoverCommand(const CommandLine& line, OutputFile& screen) {
  if (line.replace || line.physical || line.keyGiven || line.spec || line.likeGiven || line.operands.size() != 2) {
    return UsageError(kRecoverUsage);
  }
  const std::string& oldName = line.operands[0];
  const std::string& newName = line.operands[1];
  recordmanager::NameLookup existing = recordmanager::LookUpFileName(newName);
  if (existing.found()) {
    ReportError(existing.path + " exists; recover writes only to a new file");
    return kExitError;
  }
  std::unique_ptr<RecordFile> oldFile;
  Status status = recordmanager::OpenFile(oldName, recordmanager::kOpenReadOnly, oldFile);
  if (status != recordmanager::kSuccess) {
    ReportError(oldName + ": open failed: " + DescribeStatus(status));
    return kExitError;
  }
  status = CreateCopyOf(*oldFile, newName);
  if (status != recordmanager::kSuccess) {
    ReportError(newName + ": create failed: " + DescribeStatus(status));
    oldFile->Close();
    return kExitError;
  }
  std::unique_ptr<RecordFile> newFile;
  status = recordmanager::OpenFile(newName, recordmanager::kOpenAccelerated, newFile);
  if (status != recordmanager::kSuccess) {
    ReportError(newName + ": open failed: " + DescribeStatus(status));
    oldFile->Close();
    return kExitError;
  }
  // In a directory others may write, the name may stand for someone else's
  // file by now: the records go into the file made for them or nowhere.
  if (!recordmanager::MadeByLatestCreate(*newFile)) {
    ReportError(newName + " was replaced by another file after it was created; nothing was recovered into it");
    newFile->Close();
    oldFile->Close();
    return kExitError;
  }
  // The copy makes room for the old file's records at once, instead of
  // growing its tables step by step as they come.
  newFile->ExpectInserts(oldFile->Description().recordCount);
  uint64_t headerCopies = ReportDamagedHeaderCopies(*oldFile, screen);
  RecoverTally tally = CopyIntactRecords(*oldFile, oldName, *newFile, newName, screen);
  tally.damaged += headerCopies;
  oldFile->Close();
  status = newFile->Close();
  if (status != recordmanager::kSuccess) {
    ReportError(newName + ": close failed, recovered records may be lost: " + DescribeStatus(status));
    return kExitError;
  }
  screen.Append(Counted(tally.recovered, "record", "records") + " recovered, " +
                Counted(tally.damaged, "damaged place", "damaged places") + "\n");
  if (tally.failed) return kExitError;
  return tally.damaged > 0 || tally.refused > 0 ? kExitRefused : kExitDone;
}

}  // namespace rmutil
