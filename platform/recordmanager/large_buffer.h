// Memory for record chunks, and for whole files where they are read rather
// than mapped. Large buffers are aligned to
// and advised for huge pages: the records of a big file are then reached
// through a few page-table entries instead of thousands, which matters for
// reads in key order that jump all over the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace recordmanager {

struct FreeBuffer {
  void operator()(uint8_t* bytes) const { std::free(bytes); }
};

using Buffer = std::unique_ptr<uint8_t[], FreeBuffer>;

// `size` bytes, left uninitialised; null when memory is exhausted.
Buffer AllocateBuffer(size_t size);

}  // namespace recordmanager
