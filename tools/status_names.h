// Short names of the record manager's statuses, for one-line messages.
#pragma once

#include "recordmanager/status.h"

namespace rmutil {

// "duplicate key value" for 5, "status unknown" for a code the record
// manager does not document.
const char* StatusName(recordmanager::Status status);

}  // namespace rmutil

#include <memory>
#include <string>

#include "recordmanager/record_manager.h"

namespace rmutil {

// "status 5 (duplicate key value)", for a one-line message, followed by
// the reason the record manager gave for a refused Open or Create.
std::string DescribeStatus(recordmanager::Status status);

// Opens NAME read-only; on failure says why on standard error and returns false.
bool OpenToRead(const std::string& name, std::unique_ptr<recordmanager::RecordFile>& file);

}  // namespace rmutil
