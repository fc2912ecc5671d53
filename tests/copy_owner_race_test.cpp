// Root's mailpurge and rmutil recover, run again and again in a directory
// every account may write (and without the sticky bit, so any account may
// replace any name in it), while another account keeps putting a hard link
// to a third account's file under the name of the copy. The copy's owner
// and mode are given to the copy alone: the third account's file never
// becomes root's or the model's, whenever the link lands. recover, free to
// refuse, writes nothing into it either; mailpurge's requests are fixed,
// and go on into whatever file its Open found.
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/mail_fixtures.h"
#include "tests/support/program_runner.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramRun;
using testsupport::RunProgram;
using testsupport::ScratchDirectory;

constexpr int kRuns = 200;

// The model's account and mode, and the third account's: any give-away
// would change the third account's file to the model's.
constexpr uid_t kBoardOwner = 4000;
constexpr gid_t kBoardGroup = 4000;
constexpr mode_t kModelMode = 0640;
constexpr uid_t kThirdOwner = 4321;
constexpr gid_t kThirdGroup = 4321;
// A file its linker may read and write may be linked whatever
// fs.protected_hardlinks says, so the test needs no change to it.
constexpr mode_t kThirdMode = 0666;

struct stat StatOf(const fs::path& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// The neighbour, as `nobody`: puts a hard link to `victim` under `name`,
// by a rename that replaces whatever the name held, for ever; with
// `takeAway` it removes the name again after each. Writes one byte to
// `planted` after the first link.
[[noreturn]] void Plant(const fs::path& directory, const fs::path& victim, const std::string& name, bool takeAway,
                        const struct passwd& nobody, int planted) {
  if (setgroups(0, nullptr) != 0 || setgid(nobody.pw_gid) != 0 || setuid(nobody.pw_uid) != 0) _exit(1);
  const fs::path staged = directory / (".plant-" + name), target = directory / name;
  bool told = false;
  for (;;) {
    if (link(victim.c_str(), staged.c_str()) != 0 || rename(staged.c_str(), target.c_str()) != 0) {
      unlink(staged.c_str());
      continue;
    }
    if (!told) told = write(planted, "+", 1) == 1;
    if (!takeAway) continue;
    sched_yield();
    unlink(target.c_str());
    // The name stays free for a while, now long enough for a run to start
    // and get as far as its copy, now not.
    usleep(static_cast<useconds_t>(random() % 300));
  }
}

// The planting process for the life of the object.
class Planter {
 public:
  Planter(const fs::path& directory, const fs::path& victim, const std::string& name, bool takeAway,
          const struct passwd& nobody) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      Plant(directory, victim, name, takeAway, nobody, fds[1]);
    }
    close(fds[1]);
    // The first link tells that this account may plant here; a generous
    // wait, only for the skip.
    pollfd ready{fds[0], POLLIN, 0};
    char byte;
    planting_ = pid_ > 0 && poll(&ready, 1, 10000) == 1 && read(fds[0], &byte, 1) == 1;
    close(fds[0]);
  }
  ~Planter() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  Planter(const Planter&) = delete;
  Planter& operator=(const Planter&) = delete;

  bool planting() const { return planting_; }

 private:
  pid_t pid_ = -1;
  bool planting_ = false;
};

// Messages `first` to `first` + 4: the model's and the third account's
// differ, so that a copy into the wrong file would not be refused as
// duplicates.
void MakeMailIndex(const fs::path& path, uint16_t first, uid_t owner, gid_t group, mode_t mode) {
  std::vector<mailfixtures::Bytes> records;
  for (uint16_t i = first; i < first + 5; ++i) {
    records.push_back(mailfixtures::MailRecord(i, static_cast<uint8_t>(i), "ID" + std::to_string(i)));
  }
  mailfixtures::MakeFile(path, mailfixtures::MailIndexSpec(), records);
  ASSERT_EQ(chown(path.c_str(), owner, group), 0);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

struct RaceCase {
  const char* label;
  const char* model;
  const char* copy;  // the name the neighbour plants
  // recover makes only a new file: the name must be free at times for a
  // run to get as far as its copy.
  bool takeAway;
  bool victimBytesKept;
  const char* program;
  std::vector<std::string> arguments;
};

void PrintTo(const RaceCase& race, std::ostream* out) { *out << race.label; }

class CopyOwnerRaceTest : public testing::TestWithParam<RaceCase> {};

TEST_P(CopyOwnerRaceTest, TheThirdAccountsFileNeverChangesOwnerOrMode) {
  struct passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs to run as root with an account nobody";
  const RaceCase& race = GetParam();
  ScratchDirectory directory;
  ASSERT_EQ(chmod(directory.path().c_str(), 0777), 0);
  MakeMailIndex(directory / race.model, 1, kBoardOwner, kBoardGroup, kModelMode);
  const fs::path victim = directory / "THIRD.BTR";
  MakeMailIndex(victim, 101, kThirdOwner, kThirdGroup, kThirdMode);

  const std::string victimBytes = testsupport::ReadFileBytes(victim);

  Planter planter(directory.path(), victim, race.copy, race.takeAway, *nobody);
  if (!planter.planting()) GTEST_SKIP() << "nobody cannot link a file into " << directory.path();
  for (int run = 0; run < kRuns; ++run) {
    RunProgram(race.program, directory.path(), {race.arguments, "", ""});
    fs::remove(directory / race.copy);
    struct stat third = StatOf(victim);
    ASSERT_EQ(third.st_uid, kThirdOwner) << "after run " << run;
    ASSERT_EQ(third.st_gid, kThirdGroup) << "after run " << run;
    ASSERT_EQ(third.st_mode & 07777, kThirdMode) << "after run " << run;
    if (race.victimBytesKept) {
      ASSERT_TRUE(testsupport::ReadFileBytes(victim) == victimBytes) << "after run " << run;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Copies, CopyOwnerRaceTest,
    testing::Values(
        RaceCase{"mailpurge", "MAILINDX.BTR", "MAILINDX.NEW", false, false, "mailpurge", {}},
        RaceCase{"rmutil_recover", "OLD.BTR", "NEW.BTR", true, true, "rmutil", {"recover", "OLD.BTR", "NEW.BTR"}}),
    [](const testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.label); });

}  // namespace
