#include "recordmanager/refusal_reason.h"

#include "recordmanager/record_manager.h"

namespace recordmanager {
namespace {

// Each thread's own, as each thread's requests are: a board program's
// threads open files side by side through the library.
thread_local std::string lastReason;

}  // namespace

void NoteRefusal(const std::string& reason) { lastReason = reason; }

std::string TakeRefusalReason() {
  std::string reason;
  reason.swap(lastReason);
  return reason;
}

}  // namespace recordmanager
