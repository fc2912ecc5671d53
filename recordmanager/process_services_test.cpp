// The record manager in a host program's process: no signal handler, no
// exit handler and no thread left behind unless the host asks; asked, the
// guard passes the faults that are not its own to the handler it found.
// Each case runs in a process of its own, whose signals and exit it may
// change.
#include "recordmanager/process_services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "recordmanager/env.h"
#include "recordmanager/record_manager.h"
#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

std::vector<uint8_t> SmallSpec() { return testing::Spec(16, 512, 1, {{1, 4, kKeyBinary, 0}}); }

std::vector<uint8_t> Record(uint32_t key) {
  std::vector<uint8_t> record(16, 0x2A);
  StoreLongAt(record.data(), key);
  return record;
}

size_t ThreadCount() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

void HostHandler(int, siginfo_t*, void*) { _exit(42); }
void PlainHostHandler(int) { _exit(43); }

// Like the console's: tells, then dies of the signal as it would have.
void ResettingHostHandler(int signal) {
  const char text[] = "host handler\n";
  ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
  (void)ignored;
  raise(signal);
}

struct sigaction BusAction() {
  struct sigaction action {};
  sigaction(SIGBUS, nullptr, &action);
  return action;
}

void SetBusAction(void (*handler)(int), void (*infoHandler)(int, siginfo_t*, void*), int flags) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  if (infoHandler != nullptr) {
    action.sa_sigaction = infoHandler;
  } else {
    action.sa_handler = handler;
  }
  sigaction(SIGBUS, &action, nullptr);
}

// Every kind of open a board program makes, on a file big enough to be
// mapped when it is opened: created, filled, read, updated, closed.
int WorkThroughTheEngine(const std::string& name) {
  if (CreateFile(name, SmallSpec(), false) != kSuccess) return 10;
  std::unique_ptr<RecordFile> file;
  if (OpenFile(name, kOpenAccelerated, file) != kSuccess) return 11;
  for (uint32_t key = 0; key < 70000; ++key) {
    if (file->Insert(Record(key)) != kSuccess) return 12;
  }
  if (file->Close() != kSuccess) return 13;
  if (OpenFile(name, kOpenReadOnly, file) != kSuccess) return 14;
  std::span<const uint8_t> record;
  while (file->StepNext(record) == kSuccess) {
  }
  file->Close();
  if (OpenFile(name, kOpenNormal, file) != kSuccess) return 15;
  if (file->GetEqual(0, std::vector<uint8_t>{7, 0, 0, 0}, record) != kSuccess) return 16;
  if (file->Update(Record(7)) != kSuccess) return 17;
  return file->Close() == kSuccess ? 0 : 18;
}

class HostTest : public ::testing::TestWithParam<bool> {};

// With the host's own handler, and with none.
TEST_P(HostTest, LibraryWorkLeavesTheHostsSignalHandlerAndThreadsAsTheyWere) {
  testing::TempDirectory directory;
  const std::string name = directory / "HOST.BTR";
  const bool hostHandler = GetParam();
  EXPECT_EXIT(
      {
        if (hostHandler) SetBusAction(nullptr, HostHandler, SA_SIGINFO);
        struct sigaction before = BusAction();
        size_t threads = ThreadCount();
        int failed = WorkThroughTheEngine(name);
        if (failed != 0) _exit(failed);
        if (!std::filesystem::exists(name) || std::filesystem::file_size(name) < (1u << 20)) _exit(5);
        struct sigaction after = BusAction();
        if (after.sa_sigaction != before.sa_sigaction || after.sa_flags != before.sa_flags) _exit(3);
        _exit(ThreadCount() == threads ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Handlers, HostTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "OwnHandler" : "DefaultAction");
});

// Tells through a pipe of every write or sync once the program has begun to
// exit: the exit flush's, if there is one.
class ExitWatchEnv : public ForwardingEnv {
 public:
  ExitWatchEnv(int tell) : ForwardingEnv(testing::PosixEnv()), tell_(tell) {}
  int WriteAt(int fd, const uint8_t* data, size_t length, uint64_t offset) override {
    Tell();
    return ForwardingEnv::WriteAt(fd, data, length, offset);
  }
  int Sync(int fd) override {
    Tell();
    return ForwardingEnv::Sync(fd);
  }
  bool exiting = false;

 private:
  void Tell() {
    if (!exiting) return;
    ssize_t ignored = write(tell_, "w", 1);
    (void)ignored;
  }
  int tell_;
};

// How many writes and syncs a program made while it exited, having left an
// accelerated file open with records written to it.
size_t WritesAtExit(const std::string& name, bool askForTheFlush) {
  int fds[2];
  if (pipe(fds) != 0) return SIZE_MAX;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    if (askForTheFlush) UseProcessServices({.exitFlush = true});
    static ExitWatchEnv env(fds[1]);
    SetEnv(&env);
    std::unique_ptr<RecordFile> file;
    if (CreateFile(name, SmallSpec(), false) != kSuccess || OpenFile(name, kOpenAccelerated, file) != kSuccess) {
      _exit(3);
    }
    for (uint32_t key = 0; key < 10; ++key) file->Insert(Record(key));
    // Left open, as a program stopped by Ctrl-C leaves its files.
    file.release();
    env.exiting = true;
    std::exit(0);
  }
  close(fds[1]);
  size_t writes = 0;
  char byte;
  while (read(fds[0], &byte, 1) == 1) ++writes;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? writes : SIZE_MAX;
}

TEST(ExitFlushTest, NoExitHandlerUnlessTheProgramAsks) {
  testing::TempDirectory directory;
  EXPECT_EQ(WritesAtExit(directory / "HOST.BTR", false), 0u);
  EXPECT_GT(WritesAtExit(directory / "ASKED.BTR", true), 0u);
}

// A bus error of the host's own: a mapping of its own file, cut short.
[[noreturn]] void FaultOutsideOurMappings(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  if (fd < 0 || ftruncate(fd, 8192) != 0) _exit(90);
  auto* bytes = static_cast<volatile uint8_t*>(mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
  if (bytes == MAP_FAILED || ftruncate(fd, 0) != 0) _exit(91);
  uint8_t byte = bytes[4096];
  _exit(byte == 0 ? 92 : 93);
}

struct ForeignCase {
  const char* label;
  void (*install)();  // the host's SIGBUS disposition before the guard
  bool sent;          // raised by kill rather than by a fault
  ::testing::ExitedWithCode exited{0};
  int killedBy = 0;  // the signal that ends the program instead, if any
  const char* errors = "";
};

void PrintTo(const ForeignCase& c, std::ostream* out) { *out << c.label; }

class GuardTest : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(GuardTest, AFaultOutsideOurMappingsGoesToTheHandlerBeforeTheGuard) {
  const ForeignCase& c = GetParam();
  testing::TempDirectory directory;
  const std::string hostFile = directory / "HOST.MAP";
  auto run = [&] {
    c.install();
    UseProcessServices({.mappingGuard = true});
    if (c.sent) {
      raise(SIGBUS);
      _exit(94);
    }
    FaultOutsideOurMappings(hostFile);
  };
  if (c.killedBy != 0) {
    EXPECT_EXIT(run(), ::testing::KilledBySignal(c.killedBy), c.errors);
  } else {
    EXPECT_EXIT(run(), c.exited, c.errors);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Previous, GuardTest,
    ::testing::Values(ForeignCase{"InfoHandler", [] { SetBusAction(nullptr, HostHandler, SA_SIGINFO); }, false,
                                  ::testing::ExitedWithCode(42)},
                      ForeignCase{"PlainHandler", [] { SetBusAction(PlainHostHandler, nullptr, 0); }, false,
                                  ::testing::ExitedWithCode(43)},
                      ForeignCase{"ResettingHandler", [] { SetBusAction(ResettingHostHandler, nullptr, SA_RESETHAND); },
                                  false, ::testing::ExitedWithCode(0), SIGBUS, "^host handler\n$"},
                      ForeignCase{"DefaultAction", [] { SetBusAction(SIG_DFL, nullptr, 0); }, false,
                                  ::testing::ExitedWithCode(0), SIGBUS},
                      ForeignCase{"IgnoredFault", [] { SetBusAction(SIG_IGN, nullptr, 0); }, false,
                                  ::testing::ExitedWithCode(0), SIGBUS},
                      ForeignCase{"SentToAHandler", [] { SetBusAction(nullptr, HostHandler, SA_SIGINFO); }, true,
                                  ::testing::ExitedWithCode(42)},
                      ForeignCase{"SentToTheDefault", [] { SetBusAction(SIG_DFL, nullptr, 0); }, true,
                                  ::testing::ExitedWithCode(0), SIGBUS},
                      ForeignCase{"SentWhileIgnored", [] { SetBusAction(SIG_IGN, nullptr, 0); }, true,
                                  ::testing::ExitedWithCode(94)}),
    [](const ::testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace recordmanager
