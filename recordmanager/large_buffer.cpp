#include "recordmanager/large_buffer.h"

#include <malloc.h>
#include <sys/mman.h>

namespace recordmanager {
namespace {

constexpr size_t kHugePage = 2 << 20;

// Blocks up to this size come from the heap and go back to it; the heap
// keeps this much free at its top, and grows this much at a time.
constexpr int kHeapBlocksUpTo = 64 << 20;
constexpr int kHeapKeptFree = 256 << 20;
constexpr int kHeapGrowth = 16 << 20;

}  // namespace

Buffer AllocateBuffer(size_t size) {
  if (size == 0) size = 1;
  void* bytes = nullptr;
  if (size >= kHugePage) {
    size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    if (posix_memalign(&bytes, kHugePage, rounded) == 0) {
      madvise(bytes, rounded, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
      return Buffer(static_cast<uint8_t*>(bytes));
    }
  }
  return Buffer(static_cast<uint8_t*>(std::malloc(size)));
}

void KeepFreedMemoryForReuse() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, kHeapBlocksUpTo);
  mallopt(M_TRIM_THRESHOLD, kHeapKeptFree);
  mallopt(M_TOP_PAD, kHeapGrowth);
#endif
}

}  // namespace recordmanager
