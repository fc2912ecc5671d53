// The lock of a file's image: readers share it, a writer holds it alone.
//
// A reader-writer lock of one word has every reader write that word's
// cache line, and four threads reading one file spent a fifth of their
// time passing it between their processors. Here each reader counts
// itself in a slot of its own thread's (64 slots, one cache line each), and
// only a writer looks at all of them, at those some thread has used. A
// writer waits for the readers counted; a reader that finds a writer
// waits for it to finish. Meets the standard's SharedMutex needs, so
// std::shared_lock and std::unique_lock hold it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace recordmanager {

class ReaderWriterLock {
 public:
  void lock_shared() {
    const size_t mine = ThreadSlot();
    Slot& slot = slots_[mine];
    if ((used_.load(std::memory_order_relaxed) & (uint64_t{1} << mine)) == 0) {
      used_.fetch_or(uint64_t{1} << mine, std::memory_order_seq_cst);
    }
    for (;;) {
      slot.readers.fetch_add(1, std::memory_order_seq_cst);
      if (!writing_.load(std::memory_order_seq_cst)) return;
      slot.readers.fetch_sub(1, std::memory_order_release);
      // The writer holds `writers_` until it is done.
      std::lock_guard<std::mutex> wait(writers_);
    }
  }

  void unlock_shared() { slots_[ThreadSlot()].readers.fetch_sub(1, std::memory_order_release); }

  void lock() {
    writers_.lock();
    writing_.store(true, std::memory_order_seq_cst);
    const uint64_t used = used_.load(std::memory_order_seq_cst);
    for (size_t s = 0; s < kSlots; ++s) {
      if ((used & (uint64_t{1} << s)) == 0) continue;
      while (slots_[s].readers.load(std::memory_order_seq_cst) != 0) {
      }
    }
  }

  void unlock() {
    writing_.store(false, std::memory_order_release);
    writers_.unlock();
  }

 private:
  static constexpr size_t kSlots = 64;

  struct alignas(64) Slot {
    std::atomic<uint32_t> readers{0};
  };

  // Each thread's slot, the same for every lock: threads take them in turn.
  static size_t ThreadSlot() {
    static std::atomic<size_t> next{0};
    thread_local const size_t slot = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
    return slot;
  }

  Slot slots_[kSlots];
  std::atomic<uint64_t> used_{0};  // a bit for each slot some thread has read in
  std::atomic<bool> writing_{false};
  std::mutex writers_;
};

}  // namespace recordmanager
