#include "recordmanager/exit_flush_registry.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "recordmanager/file_image.h"

namespace recordmanager {
namespace {

// Never destroyed, so that they outlive every other static the exit
// handler might meet. Threads of a host open and close files at once.
std::mutex& RegistryLock() {
  static auto* lock = new std::mutex();
  return *lock;
}

std::vector<FileImage*>& AcceleratedFiles() {
  static auto* files = new std::vector<FileImage*>();
  return *files;
}

bool handlerRegistered = false;

void FlushAcceleratedFiles() {
  std::lock_guard<std::mutex> hold(RegistryLock());
  for (FileImage* file : AcceleratedFiles()) file->FlushAtExit();
}

}  // namespace

void FlushAcceleratedFilesAtExit() {
  std::lock_guard<std::mutex> hold(RegistryLock());
  if (handlerRegistered) return;
  handlerRegistered = std::atexit(FlushAcceleratedFiles) == 0;
}

void RegisterAcceleratedFile(FileImage* file) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  AcceleratedFiles().push_back(file);
}

void UnregisterAcceleratedFile(FileImage* file) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  auto& files = AcceleratedFiles();
  files.erase(std::remove(files.begin(), files.end(), file), files.end());
}

}  // namespace recordmanager
