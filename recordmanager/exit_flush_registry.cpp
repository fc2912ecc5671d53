#include "recordmanager/exit_flush_registry.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recordmanager/record_file.h"

namespace recordmanager {
namespace {

std::vector<RecordFileImpl*>& AcceleratedFiles() {
  // Never destroyed, so it outlives every other static the exit handler might meet.
  static auto* files = new std::vector<RecordFileImpl*>();
  return *files;
}

void FlushAcceleratedFiles() {
  for (RecordFileImpl* file : AcceleratedFiles()) file->FlushAtExit();
}

}  // namespace

void RegisterAcceleratedFile(RecordFileImpl* file) {
  static bool handlerInstalled = false;
  if (!handlerInstalled) {
    std::atexit(FlushAcceleratedFiles);
    handlerInstalled = true;
  }
  AcceleratedFiles().push_back(file);
}

void UnregisterAcceleratedFile(RecordFileImpl* file) {
  auto& files = AcceleratedFiles();
  files.erase(std::remove(files.begin(), files.end(), file), files.end());
}

}  // namespace recordmanager
