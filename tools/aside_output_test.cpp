/*
 * Saves files through AsideOutput in real scratch directories, then judges it by what is left
 * there: the names, the bytes and the mode. Each test begins an aside file, and those that get
 * that far write through its descriptor and then commit it or let it go out of scope. Faults are
 * brought in through the record manager's current Env, which AsideOutput asks for anew at each
 * step, so a FailingEnv set before Begin is the one Commit meets.
 */
#include "tools/aside_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "recordmanager/aside_file.h"
#include "tests/support/scratch_directory.h"

namespace rmutil {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing target fails a comparison
// with its expected bytes.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A directory is listed in no set order; sorted, the names can be compared as a list and picked by
// index.
std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A short write counts as a failure.
bool WriteThrough(int fd, const std::string& bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// The target as a save over an existing file would describe it, so the file must be there, with
// its final mode, before this is called. The mask drops the file type from the mode: 0100604
// becomes 0604.
OutputTarget Replacing(const fs::path& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return OutputTarget{path.string(), true, recordmanager::FileOwnership{st.st_mode & 07777, st.st_uid, st.st_gid}};
}

// Fails one kind of call the way a broken disk would.
class FailingEnv : public recordmanager::ForwardingEnv {
 public:
  enum class Call { kSync, kOwnership, kRename };
  // Forwards to the Env that is current when this is built, so it must be built before SetEnv
  // installs it, or it would be handed itself.
  explicit FailingEnv(Call failing) : ForwardingEnv(recordmanager::CurrentEnv()), failing_(failing) {}
  // The error number is the return value, 0 meaning success; Commit reads it from there and not
  // from errno.
  int Sync(int fd) override { return failing_ == Call::kSync ? EIO : ForwardingEnv::Sync(fd); }
  int SetOwnership(int fd, const recordmanager::FileOwnership& ownership) override {
    return failing_ == Call::kOwnership ? EIO : ForwardingEnv::SetOwnership(fd, ownership);
  }
  int Rename(const std::string& from, const std::string& to) override {
    return failing_ == Call::kRename ? EIO : ForwardingEnv::Rename(from, to);
  }

 private:
  Call failing_;
};

class AsideOutputFaultTest : public testing::TestWithParam<FailingEnv::Call> {
 protected:
  // The FailingEnv is a local of the test body and already gone here, so it must not stay
  // installed for the next test.
  void TearDown() override { recordmanager::SetEnv(nullptr); }
  testsupport::ScratchDirectory directory_;
};

TEST(AsideOutputTest, IsPrivateAndLockedUntilItTakesTheNameOfTheFileItReplaces) {
  testsupport::ScratchDirectory directory;
  const fs::path target = directory / "OUT.UNL";
  WriteAll(target, "old bytes");
  // A mode unlike the aside file's own 0600 and unlike the 0644 a new file gets under a umask of
  // 022, so that finding it after the commit shows it came from the replaced file.
  ASSERT_EQ(chmod(target.c_str(), 0604), 0);
  AsideOutput aside;
  ASSERT_TRUE(aside.Begin(Replacing(target), "OUT.UNL"));
  ASSERT_TRUE(WriteThrough(aside.descriptor(), "new bytes"));

  std::vector<std::string> names = Names(directory.path());
  ASSERT_EQ(names.size(), 2u);
  // The dot sorts before the letters, so the aside file comes ahead of OUT.UNL.
  const fs::path asidePath = directory / names[0];
  EXPECT_TRUE(recordmanager::IsAsideFileName(names[0])) << names[0];
  EXPECT_EQ(fs::status(asidePath).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadAll(target), "old bytes");
  // A separate open of the same file, since the lock is to turn away another descriptor even
  // within one process.
  const int other = open(asidePath.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_EQ(recordmanager::CurrentEnv().LockByte(other, recordmanager::kOpenLockByte, false, false), EWOULDBLOCK)
      << "the aside file is not locked while it is written";
  close(other);

  ASSERT_TRUE(aside.Commit());
  EXPECT_EQ(Names(directory.path()), std::vector<std::string>{"OUT.UNL"});
  EXPECT_EQ(ReadAll(target), "new bytes");
  struct stat made {};
  ASSERT_EQ(stat(target.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0604u);
}

TEST_P(AsideOutputFaultTest, AFailedCommitLeavesTheTargetAndNothingBesideIt) {
  const fs::path replaced = directory_ / "OLD.UNL", fresh = directory_ / "NEW.UNL";
  WriteAll(replaced, "old bytes");
  FailingEnv env(GetParam());
  recordmanager::SetEnv(&env);
  std::vector<OutputTarget> targets = {Replacing(replaced)};
  // Only a file that replaces another is synced before its rename.
  if (GetParam() != FailingEnv::Call::kSync) targets.push_back(OutputTarget{fresh.string(), false, {}});
  // Each failed Commit has already closed and removed its aside file, so the destructor at the end
  // of the round finds nothing left to do. The checks after the loop therefore cover both targets:
  // neither an aside file nor NEW.UNL may be there.
  for (const OutputTarget& target : targets) {
    AsideOutput aside;
    ASSERT_TRUE(aside.Begin(target, target.path));
    ASSERT_TRUE(WriteThrough(aside.descriptor(), "new bytes"));
    EXPECT_FALSE(aside.Commit()) << target.path;
  }
  EXPECT_EQ(ReadAll(replaced), "old bytes");
  EXPECT_EQ(Names(directory_.path()), std::vector<std::string>{"OLD.UNL"});
}

const char* CallName(FailingEnv::Call call) {
  switch (call) {
    case FailingEnv::Call::kSync:
      return "sync";
    case FailingEnv::Call::kOwnership:
      return "ownership";
    case FailingEnv::Call::kRename:
      break;
  }
  return "rename";
}

// GoogleTest finds this by its name and argument type and uses it to show the parameter in its
// output.
void PrintTo(FailingEnv::Call call, std::ostream* out) { *out << CallName(call); }

INSTANTIATE_TEST_SUITE_P(Faults, AsideOutputFaultTest,
                         testing::Values(FailingEnv::Call::kSync, FailingEnv::Call::kOwnership,
                                         FailingEnv::Call::kRename),
                         [](const testing::TestParamInfo<FailingEnv::Call>& info) {
                           // Becomes the end of the test's name, as in
                           // Faults/AsideOutputFaultTest.AFailedCommitLeavesTheTargetAndNothingBesideIt/sync,
                           // so it may hold only letters, digits and underscores.
                           return std::string(CallName(info.param));
                         });

TEST(AsideOutputTest, AbandonedWithoutACommitItIsGone) {
  testsupport::ScratchDirectory directory;
  {
    // The inner scope runs the destructor, which removes the uncommitted file before the directory
    // is looked at.
    AsideOutput aside;
    ASSERT_TRUE(aside.Begin(OutputTarget{(directory / "NEW.UNL").string(), false, {}}, "NEW.UNL"));
    ASSERT_TRUE(WriteThrough(aside.descriptor(), "half a save"));
  }
  EXPECT_TRUE(Names(directory.path()).empty());
}

// What a killed save left is cleared by the next one in its directory;
// what a running program writes is not.
TEST(AsideOutputTest, ClearsWhatAKilledSaveLeftAndNothingElse) {
  testsupport::ScratchDirectory directory;
  // Gets the number of a process that has ended. The child leaves by _exit, so that it runs none
  // of the test program's exit work, and waitpid is needed because an ended child keeps its number
  // until it is waited for.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  // Neither file is locked, so it is the process number in the name that tells the two apart.
  const std::string left = ".rm-aside-" + std::to_string(gone) + "-00112233445566ff";
  const std::string running = ".rm-aside-" + std::to_string(getpid()) + "-00112233445566ff";
  WriteAll(directory / left, "a killed save's bytes");
  WriteAll(directory / running, "a running save's bytes");

  AsideOutput aside;
  ASSERT_TRUE(aside.Begin(OutputTarget{(directory / "NEW.UNL").string(), false, {}}, "NEW.UNL"));
  ASSERT_TRUE(aside.Commit());

  EXPECT_EQ(Names(directory.path()), (std::vector<std::string>{running, "NEW.UNL"}));
}

TEST(AsideOutputTest, ADirectoryThatCannotTakeTheFileIsReportedAtBegin) {
  testsupport::ScratchDirectory directory;
  AsideOutput aside;
  EXPECT_FALSE(aside.Begin(OutputTarget{(directory / "missing" / "NEW.UNL").string(), false, {}}, "NEW.UNL"));
  // A Begin that fails leaves no descriptor behind.
  EXPECT_EQ(aside.descriptor(), -1);
  EXPECT_TRUE(Names(directory.path()).empty());
}

}  // namespace
}  // namespace rmutil
