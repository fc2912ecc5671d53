// The operation codes, open modes and statuses of the record-manager
// requests the utilities make, by the names the utilities use. They are
// the record manager's own: see recordmanager/interrupt_contract.h.
#pragma once

#include <cstdint>

#include "recordmanager/interrupt_contract.h"
#include "recordmanager/status.h"

namespace utility {

using recordmanager::kOpClose;
using recordmanager::kOpCreate;
using recordmanager::kOpGetEqual;
using recordmanager::kOpGetFirst;
using recordmanager::kOpGetNext;
using recordmanager::kOpInsert;
using recordmanager::kOpOpen;
using recordmanager::kOpStepNext;
using recordmanager::kOpUpdate;

using recordmanager::kOpenAccelerated;
using recordmanager::kOpenNormal;
using recordmanager::kOpenReadOnly;

// Statuses the utilities test.
constexpr int16_t kStatusSuccess = recordmanager::kSuccess;
constexpr int16_t kStatusEndOfFile = recordmanager::kEndOfFile;
constexpr int16_t kStatusNotLoaded = recordmanager::kNotLoaded;

}  // namespace utility
