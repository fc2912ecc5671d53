/*
 * Settles one insert into three outcomes: counted as taken, counted as refused with a line on the
 * screen, or reported as an error that ends the caller's copying.
 */
#include "tools/reported_insert.h"

#include "tools/status_names.h"

namespace rmutil {

bool InsertReported(recordmanager::RecordFile& file, const std::string& name, std::span<const uint8_t> record,
                    uint64_t number, OutputFile& screen, uint64_t& taken, uint64_t& refused) {
  const size_t recordLength = file.RecordLength();
  // A wrong length never reaches Insert; it gets its status here and is refused below.
  recordmanager::Status status = record.size() == recordLength ? file.Insert(record) : recordmanager::kDataBufferLength;
  if (status == recordmanager::kSuccess) {
    ++taken;
    return true;
  }
  if (status == recordmanager::kIoError || status == recordmanager::kDiskFull) {
    ReportError(name + ": insert of record " + std::to_string(number) + " failed: " + DescribeStatus(status));
    return false;
  }
  ++refused;
  screen.Append("record " + std::to_string(number) + ": status " + std::to_string(status) + "\n");
  return true;
}

}  // namespace rmutil
