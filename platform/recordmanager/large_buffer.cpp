/*
 * Hands out memory that free releases on either path, falling back to plain malloc when the
 * aligned request fails.
 */
#include "platform/recordmanager/large_buffer.h"

#include <sys/mman.h>

namespace recordmanager {
namespace {

constexpr size_t kHugePage = 2 << 20;

}  // namespace

Buffer AllocateBuffer(size_t size) {
  if (size == 0) size = 1;
  void* bytes = nullptr;
  if (size >= kHugePage) {
    // Rounds up to whole huge pages: 3 MB becomes 4 MB.
    size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    if (posix_memalign(&bytes, kHugePage, rounded) == 0) {
      madvise(bytes, rounded, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
      return Buffer(static_cast<uint8_t*>(bytes));
    }
  }
  return Buffer(static_cast<uint8_t*>(std::malloc(size)));
}

}  // namespace recordmanager
