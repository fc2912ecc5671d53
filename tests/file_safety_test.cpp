// The utilities and rmutil at the file system's edge, run as root the way
// sysops run them: names another account planted, the user's own links,
// owners and modes of the files made, closed standard descriptors, files
// that may be read but not written, and names that differ only in case.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/bulletins_fixtures.h"
#include "tests/support/mail_fixtures.h"
#include "tests/support/program_runner.h"
#include "tests/support/users_fixtures.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramRun;
using testsupport::ReadFileBytes;
using testsupport::RunProgram;
using testsupport::ScratchDirectory;
using testsupport::WriteFileBytes;

// Both ids default to 0, which is root's own, so a value FindNobody has not filled must not be
// handed to chown.
struct Account {
  uid_t user = 0;
  gid_t group = 0;
};

// The account that plays the hostile neighbour.
bool FindNobody(Account& account) {
  // getpwnam returns a pointer to storage that a later lookup may overwrite, so the two ids are
  // copied out and the pointer is dropped. The check for root comes with it because giving files
  // to another account takes root's rights.
  struct passwd* entry = getpwnam("nobody");
  if (geteuid() != 0 || entry == nullptr) return false;
  account = Account{entry->pw_uid, entry->pw_gid};
  return true;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// has to be the test body. It belongs at the top of a test, before anything uses the account.
#define REQUIRE_NOBODY(account) \
  if (!FindNobody(account)) GTEST_SKIP() << "needs to run as root with an account nobody"

// Uses lstat, so a link is described itself and not what it names. For a missing name the struct
// stays zero: S_ISREG and S_ISLNK are both false then, but the owner reads as 0, like root's. A
// check of the owner therefore needs a check of the type beside it.
struct stat LinkStat(const fs::path& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// lchown changes the link's own owner. chown would follow the link and change the target, or fail
// where the target does not exist. The function returns void because the ASSERT macros need that,
// and a failed one leaves only this helper.
void PlantLink(const fs::path& target, const fs::path& link, const Account& owner) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
  ASSERT_EQ(lchown(link.c_str(), owner.user, owner.group), 0);
}

// A file of the neighbour's that everyone may write: what a planted link
// would hand root's data to.
void MakeVictim(const fs::path& path, const Account& owner) {
  // The mode is set by chmod after the file exists, since a umask would take the write bits for
  // group and others out of a mode given at creation.
  WriteFileBytes(path, "the neighbour's own bytes\n");
  ASSERT_EQ(chown(path.c_str(), owner.user, owner.group), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
}

// Collects the names that start with ".rm-aside-"; rfind with position 0 looks at the start of the
// name only. Links planted by PlantPredictableAsideNames, such as ".NEW.BTR.aside-4101", do not
// match, so they can stay in the directory without being counted as leftovers.
std::vector<std::string> AsideLeftovers(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(".rm-aside-", 0) == 0) names.push_back(name);
  }
  return names;
}

// The mask keeps the permission bits with set-id and sticky, and drops the file type that st_mode
// also carries.
mode_t ModeOf(const fs::path& path) { return LinkStat(path).st_mode & 07777; }

// Links with the names the aside files of the next processes would once
// have had, each to the victim.
void PlantPredictableAsideNames(const fs::path& directory, const std::string& name, const fs::path& victim,
                                const Account& owner) {
  // The kernel keeps the last process id it gave out here, and the next processes get the numbers
  // after it. With 4100 read, the links cover 4101 to 6100. If the file cannot be read, last stays
  // 0 and they cover 1 to 2000.
  std::ifstream lastPid("/proc/sys/kernel/ns_last_pid");
  long last = 0;
  lastPid >> last;
  for (long pid = last + 1; pid <= last + 2000; ++pid) {
    PlantLink(victim, directory / ("." + name + ".aside-" + std::to_string(pid)), owner);
  }
}

// Writes record 0 first and then records 1 to `records`, so the file holds one more than the
// argument. The number must fit in 16 bits. The last value is cut to 8 bits and wraps, so record
// 256 gets 0.
void MakeMailIndex(const fs::path& path, size_t records) {
  std::vector<mailfixtures::Bytes> stored = {mailfixtures::MailRecord(0, 9)};
  for (size_t i = 1; i <= records; ++i) {
    stored.push_back(mailfixtures::MailRecord(static_cast<uint16_t>(i), static_cast<uint8_t>(i)));
  }
  mailfixtures::MakeFile(path, mailfixtures::MailIndexSpec(), stored);
}

// Holds ALL alone, so that loading kForwardList meets one name that exists and two that are new.
void MakeForwarding(const fs::path& path) {
  bulletinfixtures::MakeFile(path, bulletinfixtures::ForwardingFileSpec(),
                             {bulletinfixtures::ForwardingRecord("ALL", {5})});
}

// The two station names are those on the F lines of kForwardList; change them together.
void MakeStations(const fs::path& directory) {
  bulletinfixtures::MakeFile(directory / "BULLSTNS.BTR", bulletinfixtures::StationFileSpec(),
                             {bulletinfixtures::StationRecord("STNA", 1), bulletinfixtures::StationRecord("STNB", 2)});
}

// ALL stands under both stations, so the four $ lines give three different names: ALL, NEWS and
// LOCAL.
const char kForwardList[] = "F STNA\r\n$ALL\r\n$NEWS\r\n---\r\nF STNB\r\n$ALL\r\n$LOCAL\r\n---\r\n*** EOF\r\n";

// Writes the list afresh on each call and gives its name to fwdload on standard input, so it can
// be called repeatedly in one directory.
ProgramRun LoadForwardList(const fs::path& directory) {
  WriteFileBytes(directory / "FWD.LST", kForwardList);
  return RunProgram("fwdload", directory, {{}, "FWD.LST\n", ""});
}

// One name planted in a directory others may write, and the run that
// meets it.
struct PlantedCase {
  // Also becomes the last part of the test's name, so it may hold only letters, digits and
  // underscores and must be unique within its suite.
  const char* label;
  const char* dataFile;                                  // the name planted
  // May be null when the program needs no files; the test checks before it calls.
  std::function<void(const fs::path& directory)> setup;  // the files the program needs
  const char* program;
  std::vector<std::string> arguments;
  std::string standardInput;
  bool dangling;  // the link names a file that does not exist
};

// GoogleTest finds this by argument type and prints the label; without it a failure would show the
// raw bytes of the struct. It has to stay in the same namespace as the type.
void PrintTo(const PlantedCase& planted, std::ostream* out) { *out << planted.label; }

class PlantedLinkTest : public testing::TestWithParam<PlantedCase> {};

// Plants the neighbour's link under the name the program is about to write, runs the program, and
// then checks both ends: the link is still a link, and its target is as it was. The target lies in
// a second scratch directory, apart from the files the program makes.
TEST_P(PlantedLinkTest, NothingIsWrittenWhereTheNeighboursLinkPoints) {
  Account nobody;
  REQUIRE_NOBODY(nobody);
  const PlantedCase& planted = GetParam();
  ScratchDirectory directory, elsewhere;
  // Anyone may write here, and the sticky bit is off. Linux can itself refuse to follow another's
  // link in a sticky directory open to all, and then the refusal would not be the program's doing.
  ASSERT_EQ(chmod(directory.path().c_str(), 0777), 0);
  fs::path victim = elsewhere / "victim";
  if (!planted.dangling) MakeVictim(victim, nobody);
  std::string victimBefore = ReadFileBytes(victim);
  if (planted.setup) planted.setup(directory.path());
  // Planted after the setup, which must leave this name free: symlink fails on a name that exists.
  PlantLink(victim, directory / planted.dataFile, nobody);

  ProgramRun run = RunProgram(planted.program, directory.path(), {planted.arguments, planted.standardInput, ""});

  // LinkStat does not follow, so this fails if the program removed the link or put a regular file
  // in its place.
  EXPECT_TRUE(S_ISLNK(LinkStat(directory / planted.dataFile).st_mode)) << run.errors;
  if (planted.dangling) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << "a file was made where the dangling link points";
  } else {
    // Bytes alone are not enough: a chown or chmod through the link would leave them equal, so
    // owner and mode are compared too.
    EXPECT_EQ(ReadFileBytes(victim), victimBefore);
    EXPECT_EQ(LinkStat(victim).st_uid, nobody.user);
    EXPECT_EQ(ModeOf(victim), 0666u);
  }
  // Ties the result to the link. A program that stopped early for some other reason would also
  // leave the victim alone, but without these words.
  EXPECT_NE(run.errors.find("not followed"), std::string::npos) << run.errors;
  EXPECT_TRUE(AsideLeftovers(directory.path()).empty());
}

// The planted name is the one the program writes, not the one it reads: mailfix and mailpurge read
// MAILINDX.BTR and meet the link at MAILINDX.NEW. The dangling cases catch a program that would
// create a file through the link, which the ordinary ones cannot show.
INSTANTIATE_TEST_SUITE_P(
    Planted, PlantedLinkTest,
    testing::Values(PlantedCase{"usernew", "USERFILE.BTR", nullptr, "usernew", {}, "", false},
                    PlantedCase{"usernew_dangling", "USERFILE.BTR", nullptr, "usernew", {}, "", true},
                    PlantedCase{"userconv",
                                "USERFILE.BTR",
                                [](const fs::path& d) {
                                  usersfixtures::OldUser user;
                                  user.id = "ALICE ";
                                  usersfixtures::MakeOldUserFile(d, {user});
                                },
                                "userconv",
                                {},
                                "",
                                false},
                    PlantedCase{"mailfix",
                                "MAILINDX.NEW",
                                [](const fs::path& d) { MakeMailIndex(d / "MAILINDX.BTR", 3); },
                                "mailfix",
                                {},
                                "",
                                false},
                    PlantedCase{"mailpurge_dangling",
                                "MAILINDX.NEW",
                                [](const fs::path& d) { MakeMailIndex(d / "MAILINDX.BTR", 3); },
                                "mailpurge",
                                {},
                                "",
                                true},
                    PlantedCase{"fwdload",
                                "BULLFWDS.BTR",
                                [](const fs::path& d) {
                                  // The list is written here and not by LoadForwardList, because
                                  // that would also run fwdload before the link is planted.
                                  MakeStations(d);
                                  WriteFileBytes(d / "FWD.LST", kForwardList);
                                },
                                "fwdload",
                                {},
                                "FWD.LST\n",
                                false},
                    PlantedCase{"rmutil_create_replace", "NEW.BTR", nullptr, "rmutil",
                                std::vector<std::string>{"create", "--replace", "NEW.BTR", "20", "512", "1:4:0"}, "",
                                false},
                    PlantedCase{"rmutil_create_replace_dangling", "NEW.BTR", nullptr, "rmutil",
                                std::vector<std::string>{"create", "--replace", "NEW.BTR", "20", "512", "1:4:0"}, "",
                                true}),
    [](const testing::TestParamInfo<PlantedCase>& info) { return std::string(info.param.label); });

// rmutil recover refuses any existing NEWFILE before the record manager is
// asked, so its refusal names the file, not the link.
TEST(PlantedLinkMessages, RecoverRefusesAnExistingNewFile) {
  Account nobody;
  REQUIRE_NOBODY(nobody);
  ScratchDirectory directory;
  MakeMailIndex(directory / "OLD.BTR", 2);
  // Dangling on purpose: an existence check that follows links would find nothing under NEW.BTR
  // and let the recovery go on.
  PlantLink(directory / "gone", directory / "NEW.BTR", nobody);
  ProgramRun run = RunProgram("rmutil", directory.path(), {{"recover", "OLD.BTR", "NEW.BTR"}, "", ""});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_FALSE(fs::exists(fs::symlink_status(directory / "gone")));
}

// Every Create and rewrite once wrote aside under .NAME.aside-PID, which
// anyone could plant for the next few thousand process ids.
struct AsideCase {
  const char* label;
  // The file the run must leave behind, and also the middle part of the planted names.
  const char* dataFile;
  std::function<void(const fs::path& directory)> setup;
  std::function<ProgramRun(const fs::path& directory)> run;
};

void PrintTo(const AsideCase& aside, std::ostream* out) { *out << aside.label; }

class PlantedAsideNameTest : public testing::TestWithParam<AsideCase> {};

TEST_P(PlantedAsideNameTest, TheVictimIsUntouchedAndTheResultIsRootsOwn) {
  Account nobody;
  REQUIRE_NOBODY(nobody);
  const AsideCase& aside = GetParam();
  // A child process inherits the umask, and with 022 a file created with 0666 comes out as the
  // 0644 expected below. It is set before the setup as well, since the file that fwdload rewrites
  // is made there.
  mode_t mask = umask(022);
  ScratchDirectory directory, elsewhere;
  ASSERT_EQ(chmod(directory.path().c_str(), 0777), 0);
  fs::path victim = elsewhere / "victim";
  MakeVictim(victim, nobody);
  std::string victimBefore = ReadFileBytes(victim);
  if (aside.setup) aside.setup(directory.path());
  // Comes right before the run, because a setup may start programs itself and use up process ids
  // that the links would otherwise have covered.
  PlantPredictableAsideNames(directory.path(), aside.dataFile, victim, nobody);

  ProgramRun run = aside.run(directory.path());
  umask(mask);

  EXPECT_EQ(ReadFileBytes(victim), victimBefore) << run.screen << run.errors;
  struct stat result = LinkStat(directory / aside.dataFile);
  // Shows that the result exists and is not one of the planted links moved into place. The owner
  // check below would also pass for a missing file, whose zeroed struct reads as root's.
  EXPECT_TRUE(S_ISREG(result.st_mode));
  EXPECT_EQ(result.st_uid, 0u);
  EXPECT_EQ(result.st_mode & 07777, 0644u);
  EXPECT_TRUE(AsideLeftovers(directory.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Planted, PlantedAsideNameTest,
    testing::Values(
        AsideCase{"usernew", "USERFILE.BTR", nullptr, [](const fs::path& d) { return RunProgram("usernew", d); }},
        AsideCase{"mailfix", "MAILINDX.NEW", [](const fs::path& d) { MakeMailIndex(d / "MAILINDX.BTR", 3); },
                  [](const fs::path& d) { return RunProgram("mailfix", d); }},
        AsideCase{"fwdload_rewrite", "BULLFWDS.BTR",
                  [](const fs::path& d) {
                    // The first load happens in the setup, so the run under test finds the list's
                    // records already in the file and has to rewrite it.
                    MakeStations(d);
                    MakeForwarding(d / "BULLFWDS.BTR");
                    LoadForwardList(d);
                  },
                  [](const fs::path& d) { return LoadForwardList(d); }},
        AsideCase{"rmutil_create", "NEW.BTR", nullptr,
                  [](const fs::path& d) {
                    return RunProgram("rmutil", d, {{"create", "NEW.BTR", "20", "512", "1:4:0"}, "", ""});
                  }},
        AsideCase{"rmutil_recover", "NEW.BTR", [](const fs::path& d) { MakeMailIndex(d / "OLD.BTR", 3); },
                  [](const fs::path& d) {
                    return RunProgram("rmutil", d, {{"recover", "OLD.BTR", "NEW.BTR"}, "", ""});
                  }}),
    [](const testing::TestParamInfo<AsideCase>& info) { return std::string(info.param.label); });

// The link here belongs to the account that runs the programs, so it is followed, unlike the
// neighbour's. The rewrite has to replace the file in real and leave the link in data alone. No
// second account is needed, so this also runs without root.
TEST(OwnLinkTest, ARewriteGoesToTheFileTheUsersLinkNames) {
  ScratchDirectory board;
  fs::create_directory(board / "data");
  fs::create_directory(board / "real");
  MakeStations(board / "data");
  MakeForwarding(board / "real" / "BULLFWDS.BTR");
  // A relative target is resolved from the directory that holds the link, data, and not from the
  // current directory.
  ASSERT_EQ(symlink("../real/BULLFWDS.BTR", (board / "data" / "BULLFWDS.BTR").c_str()), 0);
  // A second name keeps the old inode alive, so a rewrite cannot get its number back.
  ASSERT_EQ(link((board / "real" / "BULLFWDS.BTR").c_str(), (board / "OLD.BTR").c_str()), 0);
  ino_t before = LinkStat(board / "real" / "BULLFWDS.BTR").st_ino;

  ProgramRun first = LoadForwardList(board / "data");
  ProgramRun second = LoadForwardList(board / "data");

  ASSERT_EQ(first.exitCode, 0) << first.screen << first.errors;
  ASSERT_EQ(second.exitCode, 0) << second.screen << second.errors;
  // The same list twice replaces every record: the file was rewritten.
  ASSERT_NE(LinkStat(board / "real" / "BULLFWDS.BTR").st_ino, before);
  // The old inode had two names after link(). The rewrite gave the name in real to a new inode, so
  // OLD.BTR is the only one left and the count falls from 2 to 1. An overwrite in place would
  // leave it at 2.
  EXPECT_EQ(LinkStat(board / "OLD.BTR").st_nlink, 1u);
  EXPECT_TRUE(S_ISLNK(LinkStat(board / "data" / "BULLFWDS.BTR").st_mode));
  std::vector<bulletinfixtures::Bytes> records = bulletinfixtures::ReadRecords(board / "real" / "BULLFWDS.BTR");
  EXPECT_EQ(records.size(), 3u);  // ALL, NEWS, LOCAL
  EXPECT_EQ(records, bulletinfixtures::ReadRecords(board / "data" / "BULLFWDS.BTR"));
  // The link and its file lie in different directories, so both are searched for an aside file
  // left behind.
  EXPECT_TRUE(AsideLeftovers(board / "data").empty());
  EXPECT_TRUE(AsideLeftovers(board / "real").empty());
}

// A copy made from a file keeps it from the eyes the file was kept from.
struct CopyCase {
  const char* label;
  const char* model;
  const char* copy;
  std::vector<std::string> rmutilArguments;  // empty: the program is `program`
  // Run in every case, with the arguments above passed on as they stand.
  const char* program;
};

void PrintTo(const CopyCase& copy, std::ostream* out) { *out << copy.label; }

class CopyOwnershipTest : public testing::TestWithParam<CopyCase> {};

TEST_P(CopyOwnershipTest, TheCopyHasTheModeAndOwnerOfWhatItWasMadeFrom) {
  Account nobody;
  REQUIRE_NOBODY(nobody);
  const CopyCase& copy = GetParam();
  ScratchDirectory directory;
  MakeMailIndex(directory / copy.model, 5);
  // Owner and mode both differ from what root would give a new file, so a copy that took over only
  // one of them fails.
  ASSERT_EQ(chown((directory / copy.model).c_str(), nobody.user, nobody.group), 0);
  ASSERT_EQ(chmod((directory / copy.model).c_str(), 0600), 0);

  // Under 022 a file made with the usual 0666 would show 0644 and fail the check for 0600. Under a
  // umask of 077 it would come out as 0600 by chance and hide the fault.
  mode_t mask = umask(022);
  ProgramRun run = RunProgram(copy.program, directory.path(), {copy.rmutilArguments, "", ""});
  umask(mask);

  // Stops here if there is no copy, since the checks below would only report the zeroes of a
  // missing file.
  ASSERT_TRUE(fs::exists(directory / copy.copy)) << run.screen << run.errors;
  struct stat made = LinkStat(directory / copy.copy);
  EXPECT_EQ(made.st_mode & 07777, 0600u);
  EXPECT_EQ(made.st_uid, nobody.user);
  EXPECT_EQ(made.st_gid, nobody.group);
  // The five records asked for and record 0, so neither the repair nor the purge nor the recovery
  // dropped one.
  EXPECT_EQ(mailfixtures::ReadRecords(directory / copy.copy).size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Copies, CopyOwnershipTest,
                         testing::Values(CopyCase{"mailfix", "MAILINDX.BTR", "MAILINDX.NEW", {}, "mailfix"},
                                         CopyCase{"mailpurge", "MAILINDX.BTR", "MAILINDX.NEW", {}, "mailpurge"},
                                         CopyCase{"rmutil_recover", "OLD.BTR", "NEW.BTR",
                                                  std::vector<std::string>{"recover", "OLD.BTR", "NEW.BTR"}, "rmutil"}),
                         [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.label); });

// Started with standard output or error closed, the programs' first file
// would once become descriptor 1 or 2, and take the screen text.
struct ClosedCase {
  const char* label;
  const char* program;
  const char* input;
  // The descriptor the program starts without: 1 for standard output, 2 for standard error.
  int closed;
};

void PrintTo(const ClosedCase& closed, std::ostream* out) { *out << closed.label; }

class ClosedDescriptorTest : public testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedDescriptorTest, NoScreenTextReachesADataFile) {
  const ClosedCase& closed = GetParam();
  ScratchDirectory directory;
  constexpr size_t kRecords = 6000;
  // The input's name decides its format: the index for mailpurge, the old mail file for mailconv.
  // The std::string is needed because == on two char pointers would compare addresses.
  if (std::string(closed.input) == "MAILINDX.BTR") {
    MakeMailIndex(directory / "MAILINDX.BTR", kRecords);
  } else {
    std::vector<mailfixtures::Bytes> old;
    for (size_t i = 1; i <= kRecords; ++i) {
      old.push_back(mailfixtures::OldMailRecord(static_cast<uint16_t>(i), static_cast<uint8_t>(i), 5, 5));
    }
    mailfixtures::MakeFile(directory / "MAILFILE.BTR", mailfixtures::OldMailFileSpec(), old);
  }
  std::string before = ReadFileBytes(directory / closed.input);

  testsupport::ProgramStart start;
  // An open takes the lowest free descriptor, so with 1 or 2 closed a data file could get that
  // number and receive what is meant for the screen.
  start.closedDescriptors = {closed.closed};
  // With standard error closed, a full disk behind standard output makes
  // the program write its "Runtime error" line to descriptor 2.
  testsupport::ProgramInput input;
  if (closed.closed == 2) input.standardOutputPath = "/dev/full";
  ProgramRun run = RunProgram(closed.program, directory.path(), input, start);

  // Compared whole, not printed: a damaged index is megabytes of bytes.
  EXPECT_TRUE(ReadFileBytes(directory / closed.input) == before) << closed.input << " changed";
  // A write to a closed descriptor fails with EBADF, which is 9 and appears both in the message
  // and as the exit code. With standard error closed there is no message to read, so the exit
  // code, ENOSPC from /dev/full, is the only sign.
  if (closed.closed == 1) {
    EXPECT_NE(run.errors.find("Runtime error 009"), std::string::npos) << run.errors;
    EXPECT_EQ(run.exitCode, 9);
  } else {
    EXPECT_EQ(run.exitCode, ENOSPC);
  }
  // Goes through the files the program made as well as its input, since screen text could land in
  // either.
  for (const auto& entry : fs::directory_iterator(directory.path())) {
    std::string bytes = ReadFileBytes(entry.path());
    EXPECT_EQ(bytes.find("Runtime error"), std::string::npos) << entry.path();
    EXPECT_EQ(bytes.find("created ok"), std::string::npos) << entry.path() << " holds screen text";
  }
}

INSTANTIATE_TEST_SUITE_P(Closed, ClosedDescriptorTest,
                         testing::Values(ClosedCase{"mailpurge_output", "mailpurge", "MAILINDX.BTR", 1},
                                         ClosedCase{"mailpurge_error", "mailpurge", "MAILINDX.BTR", 2},
                                         ClosedCase{"mailconv_output", "mailconv", "MAILFILE.BTR", 1},
                                         ClosedCase{"mailconv_error", "mailconv", "MAILFILE.BTR", 2}),
                         [](const testing::TestParamInfo<ClosedCase>& info) { return std::string(info.param.label); });

// Old files copied from read-only media may be read but not written.
TEST(ReadOnlyOldFileTest, UserconvConvertsAFileItMayNotWrite) {
  Account nobody;
  REQUIRE_NOBODY(nobody);
  ScratchDirectory directory;
  usersfixtures::OldUser user;
  user.id = "ALICE ";
  user.valueLength = 1;
  user.valueCharacters = "7";
  usersfixtures::MakeOldUserFile(directory.path(), {user});
  // The directory goes to the account the program runs as, so that it can create USERFILE.BTR
  // there. The old file has mode 0444, which keeps even its owner from writing it.
  ASSERT_EQ(chown(directory.path().c_str(), nobody.user, nobody.group), 0);
  ASSERT_EQ(chown((directory / "BBSUSER.BTR").c_str(), nobody.user, nobody.group), 0);
  ASSERT_EQ(chmod((directory / "BBSUSER.BTR").c_str(), 0444), 0);
  std::string before = ReadFileBytes(directory / "BBSUSER.BTR");

  testsupport::ProgramStart start;
  // Permission bits do not hold root back, so the program has to run as the other account for the
  // mode to matter.
  start.userId = static_cast<int>(nobody.user);
  ProgramRun run = RunProgram("userconv", directory.path(), {}, start);

  EXPECT_EQ(run.exitCode, 0) << run.screen << run.errors;
  EXPECT_EQ(run.screen.find("Cannot open"), std::string::npos) << run.screen;
  EXPECT_EQ(usersfixtures::ReadRecords(directory / "USERFILE.BTR").size(), 1u);
  EXPECT_EQ(ReadFileBytes(directory / "BBSUSER.BTR"), before);
}

// A refusal the record manager has explained gets that one line on standard
// error, never a second, generic one from the program as well.
TEST(ReadOnlyOldFileTest, AnUnreadableOldFileIsExplainedInOneLine) {
  Account nobody;
  REQUIRE_NOBODY(nobody);
  ScratchDirectory directory;
  usersfixtures::OldUser user;
  user.id = "ALICE ";
  usersfixtures::MakeOldUserFile(directory.path(), {user});
  ASSERT_EQ(chown(directory.path().c_str(), nobody.user, nobody.group), 0);
  // The old file stays root's while the directory belongs to nobody, so the file's mode is the one
  // obstacle and a missing USERFILE.BTR cannot be blamed on the directory.
  ASSERT_EQ(chmod((directory / "BBSUSER.BTR").c_str(), 0600), 0);

  testsupport::ProgramStart start;
  start.userId = static_cast<int>(nobody.user);
  ProgramRun run = RunProgram("userconv", directory.path(), {}, start);

  EXPECT_EQ(run.screen, "Cannot open BBSUSER.BTR!\r\n");
  // One newline, the program's name at the very start and the status right before the newline
  // together pin the output to a single line.
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
  EXPECT_EQ(run.errors.rfind("userconv: ", 0), 0u) << run.errors;
  EXPECT_NE(run.errors.find("permission denied (status 46)\n"), std::string::npos) << run.errors;
  EXPECT_FALSE(fs::exists(directory / "USERFILE.BTR"));
}

TEST(SpellingTest, AUtilityNamesTheSpellingsInOneLine) {
  ScratchDirectory directory;
  usersfixtures::MakeOldUserFile(directory.path(), {});
  // Leaves two spellings and no exact BBSUSER.BTR, so neither can be preferred. This needs a file
  // system that tells case apart.
  fs::rename(directory / "BBSUSER.BTR", directory / "bbsuser.btr");
  fs::copy_file(directory / "bbsuser.btr", directory / "BbsUser.btr");

  ProgramRun run = RunProgram("userconv", directory.path(), {});

  EXPECT_EQ(run.screen, "Cannot open BBSUSER.BTR!\r\n");
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
  // The names come in byte order, capitals first: 'B' is 66 and 'b' is 98. The files were made the
  // other way round, so the order is not that of their creation.
  EXPECT_NE(run.errors.find("BbsUser.btr, bbsuser.btr"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("(status 11)\n"), std::string::npos) << run.errors;
}

TEST(ReadOnlyOldFileTest, RmutilTellsPermissionFromDamage) {
  Account nobody;
  REQUIRE_NOBODY(nobody);
  ScratchDirectory directory;
  // Lets the other account into the directory, so that the refusal comes from the file's own mode,
  // 0600 and owned by root.
  ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
  MakeMailIndex(directory / "SECRET.BTR", 2);
  ASSERT_EQ(chmod((directory / "SECRET.BTR").c_str(), 0600), 0);
  testsupport::ProgramStart start;
  start.userId = static_cast<int>(nobody.user);
  ProgramRun run = RunProgram("rmutil", directory.path(), {{"stat", "SECRET.BTR"}, "", ""}, start);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.errors.find("status 46 (access denied)"), std::string::npos) << run.errors;
}

// Two spellings of one name, and the guard that keeps save from emptying
// the file it reads.
TEST(SpellingTest, TwoSpellingsAndNoExactOneAreRefused) {
  ScratchDirectory directory;
  MakeMailIndex(directory / "Ef.btr", 2);
  // Made under another name: by the name rule eF.btr would mean Ef.btr.
  MakeMailIndex(directory / "OTHER.BTR", 3);
  fs::rename(directory / "OTHER.BTR", directory / "eF.btr");
  // The files hold different numbers of records, so one copied over the other would show in the
  // comparison below.
  std::string first = ReadFileBytes(directory / "Ef.btr"), second = ReadFileBytes(directory / "eF.btr");

  // The output is itself one of the two candidates for the input. Had save picked one and gone on,
  // it would have written over Ef.btr.
  ProgramRun run = RunProgram("rmutil", directory.path(), {{"save", "EF.BTR", "Ef.btr"}, "", ""});

  EXPECT_EQ(run.exitCode, 2) << run.errors;
  EXPECT_NE(run.errors.find("status 11"), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("Ef.btr, eF.btr"), std::string::npos) << run.errors;
  EXPECT_EQ(ReadFileBytes(directory / "Ef.btr"), first);
  EXPECT_EQ(ReadFileBytes(directory / "eF.btr"), second);
}

TEST(SpellingTest, SaveRefusesAnOutputThatIsTheFileItself) {
  ScratchDirectory directory;
  MakeMailIndex(directory / "DATA.BTR", 4);
  // A hard link is the same file under an unrelated name, so comparing paths cannot reveal it;
  // "./DATA.BTR" covers the same file by a different path.
  ASSERT_EQ(link((directory / "DATA.BTR").c_str(), (directory / "HARD.BTR").c_str()), 0);
  std::string before = ReadFileBytes(directory / "DATA.BTR");
  for (const char* output : {"./DATA.BTR", "HARD.BTR"}) {
    // The second spelling reaches DATA.BTR only through the rule that ignores case, so the guard
    // has to compare the file that was found and not the name that was typed.
    for (const char* name : {"DATA.BTR", "data.btr"}) {
      ProgramRun run = RunProgram("rmutil", directory.path(), {{"save", name, output}, "", ""});
      EXPECT_EQ(run.exitCode, 2) << name << " " << output;
      EXPECT_NE(run.errors.find("itself"), std::string::npos) << run.errors;
      EXPECT_EQ(ReadFileBytes(directory / "DATA.BTR"), before) << name << " " << output;
    }
  }
  // The counterpart: the same lower-case name with a different output succeeds, so the refusals
  // above were due to the output and not to the spelling.
  ProgramRun other = RunProgram("rmutil", directory.path(), {{"save", "data.btr", "OUT.TXT"}, "", ""});
  EXPECT_EQ(other.exitCode, 0) << other.errors;
  EXPECT_FALSE(ReadFileBytes(directory / "OUT.TXT").empty());
}

// A FIFO would make an open wait for a writer for ever.
TEST(OddFileTest, AFifoNamedLikeTheIndexIsRefusedAtOnce) {
  ScratchDirectory directory;
  ASSERT_EQ(mkfifo((directory / "MAILINDX.BTR").c_str(), 0644), 0);
  ProgramRun mailfix = RunProgram("mailfix", directory.path());
  EXPECT_NE(mailfix.screen.find("MAILINDX.BTR"), std::string::npos) << mailfix.screen;
  EXPECT_NE(mailfix.errors.find("MAILINDX.BTR is not a regular file"), std::string::npos) << mailfix.errors;
  for (const char* command : {"stat", "dump", "save"}) {
    ProgramRun run = RunProgram("rmutil", directory.path(), {{command, "MAILINDX.BTR"}, "", ""});
    EXPECT_EQ(run.exitCode, 2) << command;
    // Exit code 2 stands for other refusals as well, so the status is what ties this one to the
    // kind of file.
    EXPECT_NE(run.errors.find("status 30"), std::string::npos) << command << ": " << run.errors;
  }
  // The FIFO is still in place: no command removed it or put a regular file under its name.
  EXPECT_TRUE(S_ISFIFO(LinkStat(directory / "MAILINDX.BTR").st_mode));
}

}  // namespace
