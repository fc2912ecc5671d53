// rmutil save as root, into directories other accounts may write: what a
// neighbour planted at OUTPUT (a hard link, a name flipped between a file and
// a link, a FIFO) must lead the save to write nothing but the new file, and a
// save that fails must leave OUTPUT as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramRun;
using testsupport::ReadFileBytes;
using testsupport::ScratchDirectory;
using testsupport::WriteFileBytes;

struct Account {
  uid_t user = 0;
  gid_t group = 0;
};

// The account that plays the hostile neighbour.
bool FindNobody(Account& account) {
  struct passwd* entry = getpwnam("nobody");
  if (geteuid() != 0 || entry == nullptr) return false;
  account = Account{entry->pw_uid, entry->pw_gid};
  return true;
}

#define REQUIRE_NOBODY(account) \
  if (!FindNobody(account)) GTEST_SKIP() << "needs to run as root with an account nobody"

// An owner no account on the machine need have: the third account, whose
// file the neighbour links to.
constexpr uid_t kThirdAccount = 4242;

struct stat LinkStat(const fs::path& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

std::vector<std::string> AsideLeftovers(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(".rm-aside-", 0) == 0) names.push_back(name);
  }
  return names;
}

ProgramRun Rmutil(const fs::path& directory, std::vector<std::string> arguments, const std::string& input = "") {
  return testsupport::RunProgram("rmutil", directory, {std::move(arguments), input, ""});
}

// Root's own directory, holding the file saved, DATA.BTR, and the unload
// of it that every save must write.
class SaveSafetyTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Rmutil(home_.path(), {"create", "DATA.BTR", "12", "512", "2:4:0"}).exitCode, 0);
    // Records holding the bytes the unload format must carry untouched.
    const std::string awkward("\r\n\x1a,\0\xff ", 7);
    std::string unload;
    for (int n = 0; n < 40; ++n) unload += "12,K" + std::to_string(1000 + n) + awkward + "\r\n";
    ASSERT_EQ(Rmutil(home_.path(), {"load", "DATA.BTR"}, unload + "\x1a").exitCode, 0);
    ProgramRun saved = Rmutil(home_.path(), {"save", "DATA.BTR"});
    ASSERT_EQ(saved.exitCode, 0) << saved.errors;
    expected_ = saved.screen;
    ASSERT_EQ(expected_, unload + "\x1a");
  }

  ProgramRun Save(const fs::path& output, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {"save", "DATA.BTR", output.string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return Rmutil(home_.path(), arguments);
  }

  ScratchDirectory home_;
  std::string expected_;
};

// Runs `work` in a child that has become `account`; its exit code, or -1.
template <typename Work>
int RunAs(const Account& account, Work work) {
  pid_t child = fork();
  if (child == 0) {
    if (setgid(account.group) != 0 || setuid(account.user) != 0) _exit(126);
    _exit(work() ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SaveSafetyTest, APlantedHardLinkIsReplacedAndTheFileItNamesIsUntouched) {
  Account nobody;
  REQUIRE_NOBODY(nobody);
  ScratchDirectory shared, third;
  ASSERT_EQ(chmod(shared.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(third.path().c_str(), 0755), 0);
  const fs::path victim = third / "notes.txt";
  const std::string victimBytes = "the third account's own bytes\n";
  WriteFileBytes(victim, victimBytes);
  ASSERT_EQ(chown(victim.c_str(), kThirdAccount, kThirdAccount), 0);
  ASSERT_EQ(chmod(victim.c_str(), 0666), 0);
  const fs::path output = shared / "OUT.UNL";
  ASSERT_EQ(RunAs(nobody, [&] { return link(victim.c_str(), output.c_str()) == 0; }), 0)
      << "the neighbour could not plant the link";

  for (const char* order : {"--physical", "--key"}) {
    std::vector<std::string> more = {order};
    if (more[0] == "--key") more.push_back("0");
    ProgramRun run = Save(output, more);

    EXPECT_EQ(run.exitCode, 0) << order << ": " << run.errors;
    EXPECT_EQ(ReadFileBytes(victim), victimBytes) << order;
    struct stat after = LinkStat(victim);
    EXPECT_EQ(after.st_uid, kThirdAccount);
    EXPECT_EQ(after.st_gid, kThirdAccount);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(after.st_nlink, 1u) << "OUTPUT still names the third account's file";
    EXPECT_NE(LinkStat(output).st_ino, after.st_ino);
    EXPECT_TRUE(S_ISREG(LinkStat(output).st_mode));
    EXPECT_TRUE(ReadFileBytes(output) == expected_) << order;
    EXPECT_TRUE(AsideLeftovers(shared.path()).empty());
    // The second order meets the link planted again.
    fs::remove(output);
    ASSERT_EQ(RunAs(nobody, [&] { return link(victim.c_str(), output.c_str()) == 0; }), 0);
  }
}

TEST_F(SaveSafetyTest, ANeighboursLinkIsNotFollowed) {
  Account nobody;
  REQUIRE_NOBODY(nobody);
  ScratchDirectory shared, roots;
  ASSERT_EQ(chmod(shared.path().c_str(), 0777), 0);
  const fs::path rootFile = roots / "secrets", output = shared / "OUT.UNL";
  WriteFileBytes(rootFile, "root's own bytes\n");
  ASSERT_EQ(symlink(rootFile.c_str(), output.c_str()), 0);
  ASSERT_EQ(lchown(output.c_str(), nobody.user, nobody.group), 0);

  ProgramRun run = Save(output);

  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.errors.find("not followed"), std::string::npos) << run.errors;
  EXPECT_EQ(ReadFileBytes(rootFile), "root's own bytes\n");
  EXPECT_TRUE(S_ISLNK(LinkStat(output).st_mode));
  EXPECT_TRUE(AsideLeftovers(shared.path()).empty());
}

// A child that has become the neighbour and flips `output` between a file
// of its own and a link to `rootFile` until it is stopped.
class Flipper {
 public:
  Flipper(const Account& neighbour, const fs::path& directory, const fs::path& output, const fs::path& rootFile) {
    const std::string file = (directory / "flip.file").string(), link = (directory / "flip.link").string();
    pid_ = fork();
    if (pid_ != 0) return;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (setgid(neighbour.group) != 0 || setuid(neighbour.user) != 0) _exit(126);
    for (;;) {
      int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd >= 0) close(fd);
      rename(file.c_str(), output.c_str());
      symlink(rootFile.c_str(), link.c_str());
      rename(link.c_str(), output.c_str());
    }
  }
  ~Flipper() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Flipper(const Flipper&) = delete;
  Flipper& operator=(const Flipper&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// The neighbour flips OUTPUT between a file of its own and a link to a
// file of root's, as fast as it can, while root saves again and again.
TEST_F(SaveSafetyTest, ANameFlippedBetweenAFileAndALinkNeverLeadsToRootsFile) {
  Account nobody;
  REQUIRE_NOBODY(nobody);
  ScratchDirectory shared, roots;
  ASSERT_EQ(chmod(shared.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(roots.path().c_str(), 0755), 0);
  const fs::path rootFile = roots / "passwd.local";
  const std::string rootBytes = "root:only root writes this\n";
  WriteFileBytes(rootFile, rootBytes);
  ASSERT_EQ(chmod(rootFile.c_str(), 0644), 0);
  const struct stat rootBefore = LinkStat(rootFile);
  const fs::path output = shared / "OUT.UNL";

  int saved = 0, refused = 0;
  {
    Flipper flipper(nobody, shared.path(), output, rootFile);
    ASSERT_TRUE(flipper.started());
    for (int i = 0; i < 300; ++i) {
      ProgramRun run = Save(output);
      if (run.exitCode == 0) ++saved;
      if (run.exitCode == 2) ++refused;
      ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 2) << run.exitCode << ": " << run.errors;
      ASSERT_EQ(ReadFileBytes(rootFile), rootBytes) << "after save " << i + 1;
    }
  }

  const struct stat rootAfter = LinkStat(rootFile);
  EXPECT_EQ(rootAfter.st_ino, rootBefore.st_ino);
  EXPECT_EQ(rootAfter.st_uid, 0u);
  EXPECT_EQ(rootAfter.st_mode & 07777, 0644u);
  EXPECT_TRUE(AsideLeftovers(shared.path()).empty());
  RecordProperty("saved", saved);
  RecordProperty("refused", refused);
}

// What is not a regular file is refused at once, in one line, and left as
// it was. The FIFO has a reader, so that a save that wrote into it would
// end rather than wait for one.
struct OddOutputCase {
  const char* label;
  const char* output;  // in the scratch directory unless absolute
  void (*make)(const fs::path& path);
  const char* said;  // in the refusal
  bool pointsToStandardOutput;
};

void PrintTo(const OddOutputCase& odd, std::ostream* out) { *out << odd.label; }

class OddOutputTest : public SaveSafetyTest, public testing::WithParamInterface<OddOutputCase> {};

TEST_P(OddOutputTest, IsRefusedAtOnceInOneLine) {
  const OddOutputCase& odd = GetParam();
  ScratchDirectory directory;
  const fs::path output = fs::path(odd.output).is_absolute() ? fs::path(odd.output) : directory / odd.output;
  if (odd.make) odd.make(directory.path());
  struct stat before {};
  ASSERT_EQ(stat(output.c_str(), &before), 0);
  int reader = -1;
  if (S_ISFIFO(before.st_mode)) reader = open(output.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

  for (const char* order : {"--physical", "--key"}) {
    std::vector<std::string> more = {order};
    if (more[0] == "--key") more.push_back("0");
    ProgramRun run = Save(output, more);

    EXPECT_EQ(run.exitCode, 2) << order;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_EQ(run.errors.rfind("rmutil: ", 0), 0u) << run.errors;
    EXPECT_NE(run.errors.find(odd.said), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("standard output") != std::string::npos, odd.pointsToStandardOutput) << run.errors;
  }
  struct stat after {};
  ASSERT_EQ(stat(output.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_ino, before.st_ino);
  if (reader >= 0) {
    char byte;
    EXPECT_LT(read(reader, &byte, 1), 1) << "the save wrote into the FIFO";
    close(reader);
  }
  if (S_ISDIR(after.st_mode)) {
    EXPECT_TRUE(fs::is_empty(output));
  }
  EXPECT_TRUE(AsideLeftovers(directory.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Odd, OddOutputTest,
    testing::Values(
        OddOutputCase{"fifo", "OUT.UNL", [](const fs::path& d) { mkfifo((d / "OUT.UNL").c_str(), 0666); },
                      "OUT.UNL is a FIFO, not a regular file", true},
        OddOutputCase{"link_to_a_fifo", "OUT.UNL",
                      [](const fs::path& d) {
                        mkfifo((d / "pipe").c_str(), 0666);
                        symlink("pipe", (d / "OUT.UNL").c_str());
                      },
                      "pipe is a FIFO, not a regular file", true},
        OddOutputCase{"directory", "OUT.UNL", [](const fs::path& d) { fs::create_directory(d / "OUT.UNL"); },
                      "OUT.UNL is a directory, not a regular file", false},
        OddOutputCase{"dev_null", "/dev/null", nullptr, "/dev/null is a character device, not a regular file", true}),
    [](const testing::TestParamInfo<OddOutputCase>& info) { return std::string(info.param.label); });

// A save that fails, before or after its first record, leaves what OUTPUT
// held, and nothing beside it.
TEST_F(SaveSafetyTest, AFailedSaveLeavesTheOutputAsItWas) {
  ScratchDirectory directory;
  const fs::path output = directory / "OUT.UNL";
  const std::string before = "what the output held before\r\n";
  WriteFileBytes(output, before);
  ProgramRun badKey = Save(output, {"--key", "5"});
  EXPECT_EQ(badKey.exitCode, 2);
  EXPECT_NE(badKey.errors.find("status 6"), std::string::npos) << badKey.errors;
  EXPECT_EQ(ReadFileBytes(output), before);
  EXPECT_TRUE(AsideLeftovers(directory.path()).empty());

  // The output's directory may not be written: there is nowhere to put the
  // new file beside it, and the old one is not written in its place.
  Account nobody;
  if (!FindNobody(nobody)) GTEST_SKIP() << "the unwritable directory needs root and an account nobody";
  const std::string program = testsupport::ProgramPath("rmutil").string();
  if (RunAs(nobody, [&] { return access(program.c_str(), X_OK) == 0; }) != 0) {
    GTEST_SKIP() << "nobody cannot reach " << program;
  }
  ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(home_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((home_ / "DATA.BTR").c_str(), 0644), 0);
  ASSERT_EQ(chown(output.c_str(), nobody.user, nobody.group), 0);
  testsupport::ProgramStart start;
  start.userId = static_cast<int>(nobody.user);
  ProgramRun locked =
      testsupport::RunProgram("rmutil", home_.path(), {{"save", "DATA.BTR", output.string()}, "", ""}, start);
  EXPECT_EQ(locked.exitCode, 2) << locked.errors;
  EXPECT_EQ(std::count(locked.errors.begin(), locked.errors.end(), '\n'), 1) << locked.errors;
  EXPECT_EQ(ReadFileBytes(output), before);
}

// A replaced file keeps its owner, group and mode; a new one gets the
// saver's and the umask's. Neither keeps the inode of what was there.
TEST_F(SaveSafetyTest, TheNewFileTakesTheOwnerAndModeOfTheFileItReplaces) {
  ScratchDirectory directory;
  const fs::path replaced = directory / "OLD.UNL", made = directory / "NEW.UNL";
  WriteFileBytes(replaced, std::string(70000, 'x'));
  ASSERT_EQ(chmod(replaced.c_str(), 0640), 0);
  Account nobody;
  const bool asRoot = FindNobody(nobody);
  if (asRoot) {
    ASSERT_EQ(chown(replaced.c_str(), nobody.user, nobody.group), 0);
  }
  const struct stat before = LinkStat(replaced);

  mode_t mask = umask(027);
  ProgramRun first = Save(replaced), second = Save(made, {"--physical"});
  umask(mask);

  ASSERT_EQ(first.exitCode, 0) << first.errors;
  ASSERT_EQ(second.exitCode, 0) << second.errors;
  const struct stat after = LinkStat(replaced), fresh = LinkStat(made);
  EXPECT_TRUE(ReadFileBytes(replaced) == expected_);
  EXPECT_TRUE(ReadFileBytes(made) == expected_);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(fresh.st_mode & 07777, 0640u);
  EXPECT_EQ(fresh.st_uid, geteuid());
  EXPECT_TRUE(AsideLeftovers(directory.path()).empty());
}

// The saver's own link is followed: the file it names is replaced and the
// link stays a link. A link of its own that leads nowhere makes nothing.
TEST_F(SaveSafetyTest, TheSaversOwnLinkLeadsToTheFileReplaced) {
  ScratchDirectory directory;
  fs::create_directory(directory / "real");
  WriteFileBytes(directory / "real" / "out.unl", "old\r\n");
  fs::create_symlink("real/out.unl", directory / "OUT.UNL");
  fs::create_symlink("real/gone.unl", directory / "GONE.UNL");

  ProgramRun followed = Save(directory / "OUT.UNL");
  ProgramRun dangling = Save(directory / "GONE.UNL");

  EXPECT_EQ(followed.exitCode, 0) << followed.errors;
  EXPECT_TRUE(fs::is_symlink(directory / "OUT.UNL"));
  EXPECT_TRUE(ReadFileBytes(directory / "real" / "out.unl") == expected_);
  EXPECT_EQ(dangling.exitCode, 2);
  EXPECT_NE(dangling.errors.find("a link to a missing file"), std::string::npos) << dangling.errors;
  EXPECT_FALSE(fs::exists(directory / "real" / "gone.unl"));
  EXPECT_TRUE(fs::is_symlink(directory / "GONE.UNL"));
  EXPECT_TRUE(AsideLeftovers(directory / "real").empty());
}

}  // namespace
