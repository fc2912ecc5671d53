// How rmutil's one-line messages name a status: by the record manager's
// own text for it, and the reason it gave for a refused Open or Create.
#pragma once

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
