// Writes records in the unload format, formatted on several threads at
// once. The records of a walk in key order lie all over the file, and
// reading each one waits on memory: threads that each format a stretch of
// the order wait side by side, while the calling thread writes the
// stretches out in their order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "tools/output_file.h"

namespace rmutil {

// Writes every record (each `length` bytes) and then the end mark. False
// when a write failed; output.error() says why.
bool WriteUnloadInParallel(std::span<const uint8_t* const> records, size_t length, OutputFile& output);

}  // namespace rmutil
