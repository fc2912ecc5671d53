#include "recordmanager/mapping_guard.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace recordmanager {
namespace {

struct WatchedMapping {
  uintptr_t start;
  size_t length;
  std::string fileName;
};

// Changed only by ordinary code, which never touches a mapping while it
// does; the handler only reads it.
std::vector<WatchedMapping> watched;
bool installed = false;
void (*beforeStop)() = nullptr;

void WriteAll(const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t written = ::write(STDERR_FILENO, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
}

void WriteText(const char* text) { WriteAll(text, std::strlen(text)); }

// Async-signal-safe: only write and _exit.
[[noreturn]] void Stop(const char* fileName, size_t length) {
  if (beforeStop != nullptr) beforeStop();
  WriteText(program_invocation_short_name);
  WriteText(": ");
  WriteAll(fileName, length);
  WriteText(" was cut short or replaced by another program while open; stopped\n");
  ::_exit(kChangedUnderUsExitCode);
}

void OnBusError(int signal, siginfo_t* info, void*) {
  uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (const WatchedMapping& mapping : watched) {
    if (address < mapping.start || address - mapping.start >= mapping.length) continue;
    Stop(mapping.fileName.data(), mapping.fileName.size());
  }
  // Not ours: the fault takes its usual course once the handler returns.
  ::signal(signal, SIG_DFL);
}

void InstallHandler() {
  if (installed) return;
  installed = true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

void SetBeforeStop(void (*hook)()) { beforeStop = hook; }

void StopOnFileChangedUnderUs(const std::string& fileName) { Stop(fileName.data(), fileName.size()); }

void WatchMapping(const uint8_t* address, size_t length, const std::string& fileName) {
  InstallHandler();
  watched.push_back(WatchedMapping{reinterpret_cast<uintptr_t>(address), length, fileName});
}

void ForgetMapping(const uint8_t* address) {
  uintptr_t start = reinterpret_cast<uintptr_t>(address);
  for (size_t i = 0; i < watched.size(); ++i) {
    if (watched[i].start != start) continue;
    watched[i] = std::move(watched.back());
    watched.pop_back();
    return;
  }
}

}  // namespace recordmanager
