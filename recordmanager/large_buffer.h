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

// For a program that does one job and ends (the utilities, rmutil): the
// allocator keeps what is freed for the next allocations, where it would
// hand every block of a megabyte or more back to the system, and fault
// fresh pages in for the next one: a key order's sort space, a unique-key
// table outgrown, a vector moved. A fresh page costs a fault, and on a
// virtual machine whose host takes idle memory back, one of the host's
// too. A program decides this for itself (UseProcessServices); the record
// manager as a library in another program leaves that program's allocator
// as it is.
void KeepFreedMemoryForReuse();

// The same memory for a vector's elements: a vector read at random places
// (a record's place by its slot, on walks in key order) is reached through
// a few huge-page entries too.
template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) {}
  T* allocate(size_t count) {
    uint8_t* bytes = AllocateBuffer(count * sizeof(T)).release();
    if (bytes == nullptr) std::abort();  // out of memory, as the standard allocator's failure would be
    return reinterpret_cast<T*>(bytes);
  }
  void deallocate(T* elements, size_t) { std::free(elements); }
  friend bool operator==(const LargeAllocator&, const LargeAllocator&) { return true; }
};

}  // namespace recordmanager
