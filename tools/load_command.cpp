// rmutil load: inserts the records of an unload file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/counted.h"
#include "tools/reported_insert.h"
#include "tools/status_names.h"
#include "tools/unload_reader.h"

namespace rmutil {
namespace {

using recordmanager::Status;

// Filled in by InsertRecords and returned on every way out, so that LoadCommand can still tell how
// many records went in before a stop.
struct LoadTally {
  uint64_t loaded = 0;
  uint64_t refused = 0;
  bool stopped = false;  // malformed input, a read error or a failing file
};

// Runs until the input ends or something stops it. A refused record does not end the load: the
// loop goes on as long as InsertReported returns true, and that call keeps both counts through the
// references it is given.
LoadTally InsertRecords(recordmanager::RecordFile& file, const std::string& name, UnloadReader& reader,
                        const std::string& inputName, OutputFile& screen) {
  LoadTally tally;
  for (;;) {
    std::span<const uint8_t> record;
    UnloadResult result = reader.Next(record);
    if (result == UnloadResult::kEnd) return tally;
    if (result == UnloadResult::kReadFailed) {
      ReportError(DescribeErrno(inputName, reader.readError()));
      tally.stopped = true;
      return tally;
    }
    if (result == UnloadResult::kMalformed) {
      ReportError(inputName + ": malformed input at record " + std::to_string(reader.recordNumber()) +
                  ", byte offset " + std::to_string(reader.errorOffset()) + ": " + reader.errorReason());
      tally.stopped = true;
      return tally;
    }
    if (!InsertReported(file, name, record, reader.recordNumber(), screen, tally.loaded, tally.refused)) {
      tally.stopped = true;
      return tally;
    }
  }
}

// A file of unload lines holds about its length over a line's: the file
// being loaded makes room for that many records before the first.
void ExpectRecordsOf(recordmanager::RecordFile& file, int input) {
  struct stat facts;
  // A pipe or a terminal has no length to reckon from, so the load then goes ahead without an
  // estimate.
  if (fstat(input, &facts) != 0 || !S_ISREG(facts.st_mode)) return;
  const size_t recordLength = file.RecordLength();
  // The digits of the length, one byte, the record and two bytes more. For records of 100 bytes
  // that is 3 + 1 + 100 + 2 = 106, so an input of 1,060,000 bytes announces 10,000 inserts.
  const size_t line = std::to_string(recordLength).size() + 1 + recordLength + 2;
  file.ExpectInserts(static_cast<size_t>(facts.st_size) / line);
}

}  // namespace

int LoadCommand(const CommandLine& line, OutputFile& screen) {
  if (line.replace || line.physical || line.keyGiven || line.spec || line.likeGiven || line.operands.empty() ||
      line.operands.size() > 2) {
    return UsageError(kLoadUsage);
  }
  const std::string& name = line.operands[0];
  bool fromStandardInput = line.operands.size() == 1 || line.operands[1] == "-";
  std::string inputName = fromStandardInput ? "standard input" : line.operands[1];
  // Descriptor 0 is standard input. It was not opened here, so each close below is skipped for it.
  int input = 0;
  if (!fromStandardInput) {
    // Opened ahead of the record file, so an input that cannot be read leaves that file unopened.
    input = open(inputName.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) {
      ReportError(DescribeErrno(inputName, errno));
      return kExitError;
    }
  }
  // Accelerated: the records reach the disk at the Close, not one by one.
  std::unique_ptr<recordmanager::RecordFile> file;
  Status status = recordmanager::OpenFile(name, recordmanager::kOpenAccelerated, file);
  if (status != recordmanager::kSuccess) {
    ReportError(name + ": open failed: " + DescribeStatus(status));
    if (!fromStandardInput) close(input);
    return kExitError;
  }
  // Takes the size by fstat and reads nothing, so the reader made next still starts at the first
  // byte.
  ExpectRecordsOf(*file, input);
  UnloadReader reader(input);
  LoadTally tally = InsertRecords(*file, name, reader, inputName, screen);
  if (!fromStandardInput) close(input);
  // Closed even after a stopped load, since the records inserted until then are to be kept. The
  // result is looked at before the count is printed, because records counted as loaded can still
  // be lost here.
  status = file->Close();
  if (status != recordmanager::kSuccess && file->RecordsLostAtClose() > 0) {
    // The whole records before the first that did not fit are kept.
    ReportError(name + ": " + std::to_string(file->RecordsLostAtClose()) + " of " + std::to_string(tally.loaded) +
                " records lost: " + recordmanager::StatusText(status));
    return kExitError;
  }
  if (status != recordmanager::kSuccess) {
    ReportError(name + ": close failed, loaded records may be lost: " + DescribeStatus(status));
    return kExitError;
  }
  // Printed for a stopped load too: malformed input after four inserted records gives "4 records
  // loaded" and kExitError. A stop outranks refused records in the exit code.
  screen.Append(Counted(tally.loaded, "record", "records") + " loaded\n");
  if (tally.stopped) return kExitError;
  return tally.refused > 0 ? kExitRefused : kExitDone;
}

}  // namespace rmutil
