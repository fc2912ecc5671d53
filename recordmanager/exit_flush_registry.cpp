#include "recordmanager/exit_flush_registry.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recordmanager/file_image.h"

namespace recordmanager {
namespace {

std::vector<FileImage*>& AcceleratedFiles() {
  // Never destroyed, so it outlives every other static the exit handler might meet.
  static auto* files = new std::vector<FileImage*>();
  return *files;
}

void FlushAcceleratedFiles() {
  for (FileImage* file : AcceleratedFiles()) file->FlushAtExit();
}

}  // namespace

void RegisterAcceleratedFile(FileImage* file) {
  static bool handlerInstalled = false;
  if (!handlerInstalled) {
    std::atexit(FlushAcceleratedFiles);
    handlerInstalled = true;
  }
  AcceleratedFiles().push_back(file);
}

void UnregisterAcceleratedFile(FileImage* file) {
  auto& files = AcceleratedFiles();
  files.erase(std::remove(files.begin(), files.end(), file), files.end());
}

}  // namespace recordmanager
