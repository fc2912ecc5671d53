#include "recordmanager/exit_flush_registry.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "recordmanager/record_file.h"

namespace recordmanager {
namespace {

// Never destroyed, so that they outlive every other static the exit
// handler might meet. Threads of a host open and close files at once.
std::mutex& RegistryLock() {
  static auto* lock = new std::mutex();
  return *lock;
}

std::vector<RecordFileImpl*>& AcceleratedFiles() {
  static auto* files = new std::vector<RecordFileImpl*>();
  return *files;
}

bool handlerRegistered = false;

void FlushAcceleratedFiles() {
  std::lock_guard<std::mutex> hold(RegistryLock());
  for (RecordFileImpl* file : AcceleratedFiles()) file->FlushAtExit();
}

}  // namespace

void FlushAcceleratedFilesAtExit() {
  std::lock_guard<std::mutex> hold(RegistryLock());
  if (handlerRegistered) return;
  handlerRegistered = std::atexit(FlushAcceleratedFiles) == 0;
}

void RegisterAcceleratedFile(RecordFileImpl* file) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  AcceleratedFiles().push_back(file);
}

void UnregisterAcceleratedFile(RecordFileImpl* file) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  auto& files = AcceleratedFiles();
  files.erase(std::remove(files.begin(), files.end(), file), files.end());
}

}  // namespace recordmanager
