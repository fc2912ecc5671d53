/*
 * Hands each requested service to the module that provides it, keeping no state here.
 */
#include "recordmanager/process_services.h"

#include "recordmanager/exit_flush_registry.h"
#include "recordmanager/large_buffer.h"
#include "recordmanager/mapping_guard.h"

namespace recordmanager {

void UseProcessServices(const ProcessServices& services) {
  // A default ProcessServices fails all three tests, so the process stays untouched.
  if (services.keepFreedMemory) KeepFreedMemoryForReuse();
  if (services.mappingGuard) InstallMappingGuard();
  if (services.exitFlush) FlushAcceleratedFilesAtExit();
}

}  // namespace recordmanager
