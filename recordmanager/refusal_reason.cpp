#include "recordmanager/refusal_reason.h"

#include "recordmanager/record_manager.h"

namespace recordmanager {
namespace {

std::string lastReason;

}  // namespace

void NoteRefusal(const std::string& reason) { lastReason = reason; }

std::string TakeRefusalReason() {
  std::string reason;
  reason.swap(lastReason);
  return reason;
}

}  // namespace recordmanager
