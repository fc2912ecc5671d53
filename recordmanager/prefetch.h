// Asking for memory before it is read, so that reads of records that lie
// all over a file wait for memory side by side rather than one by one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace recordmanager {

// Asks for every cache line of the `bytes` at `start` together, before the first is needed.
inline void PrefetchBytes(const void* start, size_t bytes) {
  constexpr uintptr_t kLine = 64;
  const uintptr_t first = reinterpret_cast<uintptr_t>(start) & ~(kLine - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(start) + bytes;
  for (uintptr_t line = first; line < end; line += kLine) __builtin_prefetch(reinterpret_cast<const void*>(line));
}

}  // namespace recordmanager
