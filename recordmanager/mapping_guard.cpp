#include "recordmanager/mapping_guard.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace recordmanager {
namespace {

struct WatchedMapping {
  uintptr_t start;
  size_t length;
  std::string fileName;
};

// Changed under the lock by ordinary code, which never touches a mapping
// while it does; the handler only reads it.
std::mutex watchedLock;
std::vector<WatchedMapping> watched;
bool installed = false;
struct sigaction previousAction;  // what SIGBUS did before the guard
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

// Async-signal-safe: only write and _exit. The line has the shape of every
// other reason line ("PROGRAM: TEXT").
[[noreturn]] void Stop(const char* fileName, size_t length) {
  if (beforeStop != nullptr) beforeStop();
  WriteText(program_invocation_short_name);
  WriteText(": ");
  WriteAll(fileName, length);
  WriteText(" was cut short or replaced by another program while open; stopped\n");
  ::_exit(kChangedUnderUsExitCode);
}

void ResetToDefault(int signal) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

// As the kernel would have delivered it to the handler we replaced. A fault
// the kernel raised comes again as soon as the handler returns, so under the
// default action it then ends the program as it would have; a signal sent
// by kill is sent again to take its default course.
void PassToPrevious(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = previousAction;
  bool handled =
      (previous.sa_flags & SA_SIGINFO) != 0 || (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN);
  if (handled) {
    if ((previous.sa_flags & SA_RESETHAND) != 0) ResetToDefault(signal);
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
      previous.sa_sigaction(signal, info, context);
    } else {
      previous.sa_handler(signal);
    }
    return;
  }
  bool sent = info->si_code <= 0;
  if (sent && previous.sa_handler == SIG_IGN) return;
  ResetToDefault(signal);
  if (sent) ::raise(signal);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (info->si_code > 0) {
    for (const WatchedMapping& mapping : watched) {
      if (address < mapping.start || address - mapping.start >= mapping.length) continue;
      Stop(mapping.fileName.data(), mapping.fileName.size());
    }
  }
  PassToPrevious(signal, info, context);
}

}  // namespace

void InstallMappingGuard() {
  std::lock_guard<std::mutex> hold(watchedLock);
  if (installed) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGBUS, &action, &previousAction) == 0) installed = true;
}

void SetBeforeStop(void (*hook)()) { beforeStop = hook; }

void StopOnFileChangedUnderUs(const std::string& fileName) { Stop(fileName.data(), fileName.size()); }

void WatchMapping(const uint8_t* address, size_t length, const std::string& fileName) {
  std::lock_guard<std::mutex> hold(watchedLock);
  if (!installed) return;
  watched.push_back(WatchedMapping{reinterpret_cast<uintptr_t>(address), length, fileName});
}

void ForgetMapping(const uint8_t* address) {
  std::lock_guard<std::mutex> hold(watchedLock);
  uintptr_t start = reinterpret_cast<uintptr_t>(address);
  for (size_t i = 0; i < watched.size(); ++i) {
    if (watched[i].start != start) continue;
    watched[i] = std::move(watched.back());
    watched.pop_back();
    return;
  }
}

}  // namespace recordmanager
