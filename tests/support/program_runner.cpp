/*
 * Forks and execs a program with its standard streams on pipes, then collects its output and exit
 * status. RunProgram creates the pipes, StartChild wires them up on the child's side, and Exchange
 * moves the data on the parent's side until both outputs end; only then is the child waited for. A
 * run under another account first goes through a temporary copy of the program, which lives until
 * the run is over. Shell commands take a simpler path through popen.
 */
#include "tests/support/program_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace testsupport {
namespace {

// Resetting the descriptor to -1 makes a second call harmless and tells Exchange's loop to stop
// polling it.
void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The order matters: once setuid has given up root, the process may no longer change its groups. A
// user id without an account entry uses the same number as its group.
bool BecomeUser(uid_t user) {
  struct passwd* account = getpwuid(user);
  gid_t group = account != nullptr ? account->pw_gid : static_cast<gid_t>(user);
  return setgroups(0, nullptr) == 0 && setgid(group) == 0 && setuid(user) == 0;
}

// Runs in the forked child and must not return into the parent's code, so failures end in _exit,
// which skips exit handlers and leaves inherited stdio buffers unflushed. Code 126 means the setup
// failed, 127 that execv did.
[[noreturn]] void StartChild(const std::filesystem::path& program, const std::filesystem::path& directory,
                             const ProgramInput& input, const ProgramStart& start, int in[2], int out[2], int err[2]) {
  dup2(in[0], 0);
  if (input.standardOutputPath.empty()) {
    dup2(out[1], 1);
  } else {
    int fd = open(input.standardOutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) _exit(126);
    dup2(fd, 1);
    close(fd);
  }
  // Duplicating descriptor 1 shares its file offset, so both streams append in write order;
  // opening the file twice would let them overwrite each other. Without an output path,
  // errorsWithOutput has no effect.
  dup2(input.errorsWithOutput && !input.standardOutputPath.empty() ? 1 : err[1], 2);
  for (int* pipe : {in, out, err}) {
    close(pipe[0]);
    close(pipe[1]);
  }
  // Comes after the dup2 calls, which would otherwise open these descriptors again.
  for (int fd : start.closedDescriptors) close(fd);
  if (start.userId >= 0 && !BecomeUser(static_cast<uid_t>(start.userId))) _exit(126);
  if (chdir(directory.c_str()) != 0) _exit(126);
  std::vector<std::string> words = {program.string()};
  words.insert(words.end(), input.arguments.begin(), input.arguments.end());
  // The pointers refer into `words`, which must not change from here on; execv needs the closing
  // null.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// Feeds standard input and drains both outputs together, so that neither
// side can block the other on a full pipe.
void Exchange(int inFd, int outFd, int errFd, const std::string& feed, ProgramRun& run) {
  size_t fed = 0;
  // With nothing to feed, the program sees end of input at once.
  if (feed.empty()) CloseIfOpen(inFd);
  while (outFd >= 0 || errFd >= 0) {
    std::vector<pollfd> fds;
    if (inFd >= 0) fds.push_back({inFd, POLLOUT, 0});
    if (outFd >= 0) fds.push_back({outFd, POLLIN, 0});
    if (errFd >= 0) fds.push_back({errFd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (const pollfd& p : fds) {
      // A hangup also sets revents, so the read below gets to see the end of the stream.
      if (!p.revents) continue;
      if (p.fd == inFd) {
        ssize_t n = write(inFd, feed.data() + fed, feed.size() - fed);
        if (n > 0) fed += static_cast<size_t>(n);
        // A failed write, as when the program has closed its input, drops the rest of the feed but
        // keeps collecting output.
        if (n < 0 || fed == feed.size()) CloseIfOpen(inFd);
        continue;
      }
      char buffer[65536];
      ssize_t n = read(p.fd, buffer, sizeof buffer);
      std::string& sink = p.fd == outFd ? run.screen : run.errors;
      if (n > 0) {
        sink.append(buffer, static_cast<size_t>(n));
      } else if (p.fd == outFd) {
        CloseIfOpen(outFd);
      } else {
        CloseIfOpen(errFd);
      }
    }
  }
  CloseIfOpen(inFd);
}

// A program to be run as another account runs from a copy in a fresh
// directory under /tmp that every account may enter: the build tree may lie
// under a directory only its owner may enter (root's home), where the other
// account could not start it.
class ReachableCopy {
 public:
  explicit ReachableCopy(const std::filesystem::path& program) {
    char pattern[] = "/tmp/bbs-program-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    // Set before the steps that can fail, so the destructor removes the directory even when no
    // copy was made.
    directory_ = pattern;
    std::error_code error;
    std::filesystem::path copy = directory_ / program.filename();
    // mkdtemp creates the directory for its owner only, so it has to be opened up for the other
    // account.
    if (chmod(directory_.c_str(), 0755) != 0 || !std::filesystem::copy_file(program, copy, error) ||
        chmod(copy.c_str(), 0755) != 0) {
      return;
    }
    path_ = copy;
  }
  ~ReachableCopy() {
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  }
  ReachableCopy(const ReachableCopy&) = delete;
  ReachableCopy& operator=(const ReachableCopy&) = delete;

  // Empty when the copy could not be made.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path directory_;
  std::filesystem::path path_;
};

}  // namespace

std::filesystem::path ProgramPath(const std::string& name) {
  return std::filesystem::path(BBS_BINARY_DIR) / "bin" / name;
}

ProgramRun RunProgram(const std::string& name, const std::filesystem::path& directory, const ProgramInput& input,
                      const ProgramStart& start) {
  ProgramRun run;
  std::filesystem::path program = start.program.empty() ? ProgramPath(name) : start.program;
  // Declared at function level so that the copy outlasts the child.
  std::unique_ptr<ReachableCopy> copy;
  if (start.userId >= 0) {
    copy = std::make_unique<ReachableCopy>(program);
    program = copy->path();
    if (program.empty()) {
      run.errors = "could not copy " + name + " where another account may run it";
      return run;
    }
  }
  // Writing to a program that has stopped reading then fails with an error Exchange can handle,
  // instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // Close-on-exec keeps the pipe ends out of the started program; the dup2 copies on 0, 1 and 2
  // don't inherit the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return run;
  pid_t child = fork();
  if (child == 0) StartChild(program, directory, input, start, in, out, err);
  // The parent must drop the child's ends: while it held a write end itself, Exchange would never
  // see the end of that output.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  Exchange(in[1], out[0], err[0], input.standardInput, run);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A program killed by signal 11, for instance, yields 139.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Only standard output is captured; standard error goes wherever the test's own does.
CommandRun RunShell(const std::string& command) {
  CommandRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// A file that can't be opened reads as an empty string, just like an empty file.
std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testsupport
