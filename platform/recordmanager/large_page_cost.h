// Whether the page cache's fresh 2 MB pages are dear on this machine, and
// so how much of a file's reserved space each write of zeros covers.
//
// A large file's zeros go out in whole, aligned 2 MB writes, so that the
// page cache holds the file in 2 MB pages, which a later walk in key order
// maps with an entry each. Where the host takes back the guest's free
// memory in 2 MB blocks (a virtual machine whose balloon reports free
// pages), each such page is a block the host must hand back first, at
// some ten times the cost of writes of 64 KB, whose pages come from memory
// the guest still holds; filling a file of ten million records then takes
// longer than appending to it. The first 2 MB write that shows it sends
// every later fill of the process out in writes of 64 KB.
#pragma once

#include <atomic>
#include <cstdint>

namespace recordmanager {

class LargePageCost {
 public:
  static constexpr uint64_t kLargePage = 2 << 20;
  static constexpr uint64_t kSmallWrite = 64 << 10;
  // Writing a fresh 2 MB page takes about 0.3 ms where the memory is at
  // hand, 16 to 23 ms where the host must hand it back first.
  static constexpr uint64_t kDearNanoseconds = 2'000'000;

  // The most bytes one write of a fill of `length` bytes covers: all of
  // them, unless 2 MB pages have shown themselves dear.
  uint64_t WriteLength(uint64_t length) const;
  // A fill of `length` bytes, in writes of at most `writeLength`, took `nanoseconds`.
  void Took(uint64_t length, uint64_t writeLength, uint64_t nanoseconds);
  bool dear() const { return dear_.load(std::memory_order_relaxed); }

 private:
  friend void SetLargePagesDearForTesting(bool dear);

  // Fills run on the appending thread and on the fill thread alike.
  std::atomic<bool> dear_{false};
};

// The process's own, which the POSIX Env's fills consult.
LargePageCost& ProcessLargePageCost();
// Tests set what the fills would otherwise measure.
void SetLargePagesDearForTesting(bool dear);

}  // namespace recordmanager
