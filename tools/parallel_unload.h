// Writes records in the unload format, formatted on several threads at
// once. The records of a walk in key order lie all over the file, and
// reading each one waits on memory: threads that each format a stretch of
// the order wait side by side. Into a regular file each thread puts its
// stretches in place through a mapping; into a pipe the calling thread
// writes the stretches out in their order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "tools/output_file.h"

namespace rmutil {

// Writes every record (each `length` bytes) and then the end mark. False
// when a write failed; output.error() says why. A regular file is filled
// through a mapping by all the threads (see mapped_output.h); should another
// program cut it short meanwhile, the program stops naming `outputName`.
bool WriteUnloadInParallel(std::span<const uint8_t* const> records, size_t length, OutputFile& output,
                           const std::string& outputName);

}  // namespace rmutil
