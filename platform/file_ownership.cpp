/*
 * Has the record manager pass one file's owner and mode to another, both found by name, and
 * reports a failure on standard error without returning it to the caller.
 */
#include "platform/file_ownership.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "recordmanager/record_manager.h"

namespace platform {

void GiveOwnershipOf(const char* model, const char* copy) {
  recordmanager::Status status = recordmanager::GiveOwnershipOf(model, copy);
  std::string reason = recordmanager::TakeRefusalReason();
  if (status == recordmanager::kSuccess) return;
  std::string line = std::string(program_invocation_short_name) + ": " + copy +
                     " could not take the owner and mode of " + model + " (status " + std::to_string(status) +
                     (reason.empty() ? "" : ", " + reason) + ")\n";
  // If standard error fails too, nobody is left to tell, so the result is dropped.
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

}  // namespace platform
