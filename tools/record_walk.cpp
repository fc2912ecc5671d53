#include "tools/record_walk.h"

#include "tools/counted.h"
#include "tools/output_file.h"

namespace rmutil {

using recordmanager::Status;

Status RecordWalk::Next(std::span<const uint8_t>& record) {
  if (physical_) return file_.StepNext(record);
  if (started_) return file_.GetNext(keyNumber_, record);
  started_ = true;
  Status status = file_.GetFirst(keyNumber_, record);
  // Get First finds no key value in an empty file, or in one whose every
  // record the null key leaves out: nothing to walk, not a failure.
  if (status == recordmanager::kKeyNotFound) return recordmanager::kEndOfFile;
  return status;
}

bool RecordWalk::ReportDamagePassedOver(const std::string& name) const {
  if (physical_ || file_.DamagedPlaces() == 0) return false;
  ReportError(name + ": " + Counted(file_.DamagedPlaces(), "damaged place", "damaged places") +
              "; the records in them are left out (--physical shows where)");
  return true;
}

}  // namespace rmutil
