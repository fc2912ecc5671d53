#include "platform/recordmanager/large_page_cost.h"

namespace recordmanager {
namespace {

LargePageCost processCost;

}  // namespace

uint64_t LargePageCost::WriteLength(uint64_t length) const {
  return dear() && length >= kLargePage ? kSmallWrite : length;
}

// Only whole 2 MB writes tell: smaller ones never ask the page cache for a 2 MB page.
void LargePageCost::Took(uint64_t length, uint64_t writeLength, uint64_t nanoseconds) {
  if (dear() || writeLength < kLargePage) return;
  const uint64_t pages = length / kLargePage;
  if (pages > 0 && nanoseconds > pages * kDearNanoseconds) dear_.store(true, std::memory_order_relaxed);
}

LargePageCost& ProcessLargePageCost() { return processCost; }

void SetLargePagesDearForTesting(bool dear) { processCost.dear_.store(dear, std::memory_order_relaxed); }

}  // namespace recordmanager
