#include "tools/record_walk.h"

#include "tools/counted.h"
#include "tools/output_file.h"
#include "tools/status_names.h"

namespace rmutil {
namespace {

using recordmanager::Status;

// Step Next reports each damaged place once and then goes on past it, so
// a walk meets at most as many failures in a row as the file has damaged
// places. More than that, by this margin, is a place it does not get past,
// which would otherwise be reported for ever.
constexpr uint64_t kStuckMargin = 10;

}  // namespace

Status RecordWalk::Read(std::span<const uint8_t>& record) {
  if (physical_) return file_.StepNext(record);
  if (started_) return file_.GetNext(keyNumber_, record);
  started_ = true;
  Status status = fromGiven_ ? file_.GetGreaterOrEqual(keyNumber_, from_, record) : file_.GetFirst(keyNumber_, record);
  // Get First finds no key value in an empty file, or in one whose every
  // record the null key leaves out: nothing to walk, not a failure.
  if (status == recordmanager::kKeyNotFound) return recordmanager::kEndOfFile;
  return status;
}

RecordWalk::Step RecordWalk::Next(std::span<const uint8_t>& record) {
  if (stopStatus_ != recordmanager::kSuccess) return Step::kStopped;
  Status status = Read(record);
  if (status == recordmanager::kSuccess) {
    ++records_;
    failuresInRow_ = 0;
    return Step::kRecord;
  }
  if (status == recordmanager::kEndOfFile) return Step::kEnd;
  stopStatus_ = status;
  if (status == recordmanager::kIoError && physical_) return CountFailure();
  return Step::kStopped;
}

RecordWalk::Step RecordWalk::CountFailure() {
  if (++failuresInRow_ < file_.DamagedPlaces() + kStuckMargin) {
    stopStatus_ = recordmanager::kSuccess;
    return Step::kDamagedPlace;
  }
  gaveUp_ = true;
  return Step::kStopped;
}

std::string RecordWalk::DescribeStop(const std::string& name) const {
  const std::string place = "after record " + std::to_string(records_);
  if (gaveUp_) {
    return name + ": Step Next failed " + std::to_string(failuresInRow_) + " times in a row " + place +
           "; gave up there";
  }
  return name + ": read " + place + " failed: " + DescribeStatus(stopStatus_);
}

bool RecordWalk::ReportDamagePassedOver(const std::string& name) const {
  if (physical_ || file_.DamagedPlaces() == 0) return false;
  ReportError(name + ": " + Counted(file_.DamagedPlaces(), "damaged place", "damaged places") +
              "; the records in them are left out (--physical shows where)");
  return true;
}

}  // namespace rmutil
