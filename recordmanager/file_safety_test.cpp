// The record manager at the file system's edge: the one name rule, the
// link rule, odd files, permissions, private aside files, the standard
// descriptors and a mapped file cut short under a reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recordmanager/aside_file.h"
#include "recordmanager/env.h"
#include "recordmanager/file_names.h"
#include "recordmanager/log_reader.h"
#include "recordmanager/mapping_guard.h"
#include "recordmanager/process_services.h"
#include "recordmanager/record_manager.h"
#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

using testing::TempDirectory;

// Must agree with Record below, which builds 20 bytes and puts the key in the first four.
std::vector<uint8_t> SmallSpec() { return testing::Spec(20, 512, 1, {{1, 4, 0, 0}}); }

// The key is copied in the machine's own byte order. The bytes after it stay 0x5A, and the
// cut-short test relies on that: it adds up record[5] and needs a sum other than zero once records
// have been read.
std::vector<uint8_t> Record(uint32_t key) {
  std::vector<uint8_t> record(20, 0x5A);
  std::memcpy(record.data(), &key, sizeof key);
  return record;
}

// One byte is enough where only the entry's name matters; such a file could not be opened as a
// record-manager file.
void Touch(const std::string& path) { testing::WriteBytes(path, "x"); }

// Returns bare names without the directory, in whatever order the directory lists them, so a
// caller can compare the result directly only when it expects none or one.
std::vector<std::string> AsideFilesIn(const TempDirectory& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
    if (IsAsideFileName(entry.path().filename().string())) names.push_back(entry.path().filename().string());
  }
  return names;
}

// Names here are relative because each test makes its own temporary directory; the test body puts
// that directory in front of entries, asked, path and spellings alike.
struct NameCase {
  const char* label;
  std::vector<std::string> entries;
  std::string asked;
  NameMatch match;
  std::string path;  // expected, relative to the directory
  std::vector<std::string> spellings;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label in failure
// messages instead of the struct's raw bytes.
void PrintTo(const NameCase& name, std::ostream* out) { *out << name.label; }

class NameRuleTest : public ::testing::TestWithParam<NameCase> {};

// Makes the entries, looks the name up once and compares the whole result. The spellings are
// compared as an ordered list, so a lookup that returned the right names in directory order could
// still fail.
TEST_P(NameRuleTest, FindsTheEntryTheNameMeans) {
  const NameCase& name = GetParam();
  TempDirectory directory;
  for (const std::string& entry : name.entries) Touch(directory / entry);
  NameLookup lookup = LookUpFileName(directory / name.asked);
  EXPECT_EQ(lookup.match, name.match);
  EXPECT_EQ(lookup.path, directory / name.path);
  std::vector<std::string> spellings;
  for (const std::string& spelling : name.spellings) spellings.push_back(directory / spelling);
  EXPECT_EQ(lookup.spellings, spellings);
}

// In "several" the entries are made with eF.btr first, yet Ef.btr is expected first, since 'E'
// (0x45) sorts before 'e' (0x65); EG.BTR is there as a near miss that must stay out.
// "several_but_exact" shows that an exact entry wins before other spellings are considered. Cases
// holding two spellings of one name need a file system that tells letter cases apart.
INSTANTIATE_TEST_SUITE_P(
    Names, NameRuleTest,
    ::testing::Values(
        NameCase{"exact", {"MAILINDX.BTR", "mailindx.btr"}, "MAILINDX.BTR", NameMatch::kExact, "MAILINDX.BTR", {}},
        NameCase{"other_case", {"mailindx.btr"}, "MAILINDX.BTR", NameMatch::kOtherCase, "mailindx.btr", {}},
        NameCase{"none", {"USERFILE.BTR"}, "MAILINDX.BTR", NameMatch::kNone, "MAILINDX.BTR", {}},
        NameCase{"no_directory", {}, "nowhere/MAILINDX.BTR", NameMatch::kNone, "nowhere/MAILINDX.BTR", {}},
        NameCase{
            "several", {"eF.btr", "Ef.btr", "EG.BTR"}, "EF.BTR", NameMatch::kSeveral, "EF.BTR", {"Ef.btr", "eF.btr"}},
        NameCase{"several_but_exact", {"eF.btr", "Ef.btr"}, "Ef.btr", NameMatch::kExact, "Ef.btr", {}}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST(NameRuleTest, ANameWithoutDirectoryIsLookedUpHere) {
  TempDirectory directory;
  Touch(directory / "mailindx.btr");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // The working directory belongs to the whole process, so both lookups are done first and their
  // results kept until the old directory is back.
  ASSERT_EQ(chdir(directory.path().c_str()), 0);
  NameLookup found = LookUpFileName("MailIndx.Btr");
  NameLookup missing = LookUpFileName("USERFILE.BTR");
  // Going back comes before the checks on the results and before the temporary directory is
  // destroyed, so later tests do not start in a directory that is gone.
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(found.match, NameMatch::kOtherCase);
  // The path must come back as bare as the name went in, without "./" in front.
  EXPECT_EQ(found.path, "mailindx.btr");
  EXPECT_EQ(missing.match, NameMatch::kNone);
}

TEST(NameRuleTest, OpenAndCreateRefuseSeveralSpellingsNamingThem) {
  TempDirectory directory;
  // Made under other names: by the name rule the second would mean the first.
  ASSERT_EQ(CreateFile(directory / "ONE.BTR", SmallSpec(), false), kSuccess);
  ASSERT_EQ(CreateFile(directory / "TWO.BTR", SmallSpec(), false), kSuccess);
  ASSERT_EQ(rename((directory / "ONE.BTR").c_str(), (directory / "Ef.btr").c_str()), 0);
  ASSERT_EQ(rename((directory / "TWO.BTR").c_str(), (directory / "eF.btr").c_str()), 0);
  // Kept to show at the end that the refused Create, which was allowed to replace a file, did not
  // pick one of the two spellings and overwrite it.
  std::string first = testing::ReadBytes(directory / "Ef.btr");

  std::unique_ptr<RecordFile> file;
  EXPECT_EQ(OpenFile(directory / "EF.BTR", kOpenReadOnly, file), kInvalidFileName);
  // The reason lists base names in byte order, so this exact text holds however the directory
  // lists its entries.
  EXPECT_NE(TakeRefusalReason().find("Ef.btr, eF.btr"), std::string::npos);
  EXPECT_EQ(CreateFile(directory / "EF.BTR", SmallSpec(), true), kInvalidFileName);
  EXPECT_NE(TakeRefusalReason().find("Ef.btr, eF.btr"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(directory / "EF.BTR"));
  EXPECT_EQ(testing::ReadBytes(directory / "Ef.btr"), first);
}

// Only regular files are record-manager files, and nothing odd may make an
// open wait.
struct OddCase {
  const char* label;
  std::function<std::string(const TempDirectory& directory)> make;  // the name to open
  Status status;
};

void PrintTo(const OddCase& odd, std::ostream* out) { *out << odd.label; }

class OddNameTest : public ::testing::TestWithParam<std::tuple<OddCase, int>> {};

// Nothing here times the open: one that waited, on a fifo for instance, would hang the test
// instead of failing it. The handle must also stay null, so that a caller cannot mistake a refusal
// for an open file.
TEST_P(OddNameTest, IsRefusedAtOnce) {
  const auto& [odd, openMode] = GetParam();
  TempDirectory directory;
  std::string name = odd.make(directory);
  std::unique_ptr<RecordFile> file;
  EXPECT_EQ(OpenFile(name, openMode, file), odd.status);
  EXPECT_EQ(file, nullptr);
}

// Nobody holds the other end, so an ordinary blocking open for reading would wait until a writer
// came.
std::string MakeFifo(const TempDirectory& directory) {
  std::string path = directory / "MAILINDX.BTR";
  EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
  return path;
}

std::string MakeSocket(const TempDirectory& directory) {
  std::string path = directory / "S.BTR";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  // Zeroed first, and the copy leaves the last byte alone, so the path in the address stays
  // terminated.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // bind has already made the directory entry, which outlives the descriptor; the test needs just
  // the entry.
  close(fd);
  return path;
}

// Six odd names times three open modes make 18 tests. The dangling link expects kFileNotFound,
// because the link's own entry is found but the file it names is not. The link to a fifo is judged
// by what it leads to, and so gets the same status as the fifo itself.
INSTANTIATE_TEST_SUITE_P(
    Odd, OddNameTest,
    ::testing::Combine(::testing::Values(OddCase{"fifo", MakeFifo, kNotRecordManagerFile},
                                         OddCase{"directory",
                                                 [](const TempDirectory& d) {
                                                   std::filesystem::create_directory(d / "DIR.BTR");
                                                   return d / "DIR.BTR";
                                                 },
                                                 kNotRecordManagerFile},
                                         OddCase{"device",
                                                 [](const TempDirectory&) { return std::string("/dev/zero"); },
                                                 kNotRecordManagerFile},
                                         OddCase{"socket", MakeSocket, kNotRecordManagerFile},
                                         OddCase{"dangling_link",
                                                 [](const TempDirectory& d) {
                                                   EXPECT_EQ(symlink("gone.btr", (d / "LINK.BTR").c_str()), 0);
                                                   return d / "LINK.BTR";
                                                 },
                                                 kFileNotFound},
                                         OddCase{"link_to_fifo",
                                                 [](const TempDirectory& d) {
                                                   MakeFifo(d);
                                                   EXPECT_EQ(symlink("MAILINDX.BTR", (d / "LINK.BTR").c_str()), 0);
                                                   return d / "LINK.BTR";
                                                 },
                                                 kNotRecordManagerFile}),
                       ::testing::Values(kOpenNormal, kOpenAccelerated, kOpenReadOnly)),
    [](const ::testing::TestParamInfo<std::tuple<OddCase, int>>& info) {
      int mode = std::get<1>(info.param);
      // GoogleTest wants unique names made of letters, digits and underscores, so the mode is
      // spelled out as a suffix: "fifo" opened read-only becomes "fifo_read_only".
      return std::string(std::get<0>(info.param).label) + (mode == kOpenNormal        ? "_normal"
                                                           : mode == kOpenAccelerated ? "_accelerated"
                                                                                      : "_read_only");
    });

TEST(OddNameTest, CreateNeitherReplacesAFifoNorWaitsForIt) {
  TempDirectory directory;
  std::string fifo = MakeFifo(directory);
  // The last argument lets Create replace an existing file, so the refusal comes from what the
  // entry is and not from the name being taken.
  EXPECT_EQ(CreateFile(fifo, SmallSpec(), true), kNotRecordManagerFile);
  struct stat st;
  // lstat looks at the entry itself and opens nothing, so the check cannot wait on the fifo.
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(OddNameTest, ADanglingLinkMakesNoFileWhereItPoints) {
  TempDirectory directory;
  ASSERT_EQ(symlink("made.btr", (directory / "LINK.BTR").c_str()), 0);
  // Create answers differently from Open here: Open reports a dangling link as a missing file,
  // while Create refuses the name, since going on would either make made.btr or replace the link.
  EXPECT_EQ(CreateFile(directory / "LINK.BTR", SmallSpec(), true), kInvalidFileName);
  EXPECT_FALSE(std::filesystem::exists(directory / "made.btr"));
  EXPECT_TRUE(std::filesystem::is_symlink(directory / "LINK.BTR"));
}

TEST(OddNameTest, AnyNameTheFileSystemTakesCanBeCreated) {
  TempDirectory directory;
  // 255 bytes is the usual limit for one path component. An aside file named by adding a suffix to
  // the target's name would pass that limit at these lengths, so the test fails if aside names
  // ever come to depend on the target's.
  for (size_t length : {245u, 250u, 255u}) {
    std::string name = directory / std::string(length, 'N');
    ASSERT_EQ(CreateFile(name, SmallSpec(), false), kSuccess) << length;
    // The second Create replaces the file just made, so the long name is tried both as a new file
    // and as an existing one.
    ASSERT_EQ(CreateFile(name, SmallSpec(), true), kSuccess) << length;
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(name, kOpenNormal, file), kSuccess) << length;
    EXPECT_EQ(file->Insert(Record(length)), kSuccess);
    EXPECT_EQ(file->Close(), kSuccess);
  }
  EXPECT_TRUE(AsideFilesIn(directory).empty());
}

// Links: followed when the user or the directory's owner made them, then
// to the file they name; refused otherwise.
bool FindNobody(uid_t& user, gid_t& group) {
  struct passwd* entry = getpwnam("nobody");
  if (geteuid() != 0 || entry == nullptr) return false;
  user = entry->pw_uid;
  group = entry->pw_gid;
  return true;
}

TEST(LinkRuleTest, ALinkAnotherUserPlantedIsNotFollowed) {
  uid_t nobody;
  gid_t nogroup;
  if (!FindNobody(nobody, nogroup)) GTEST_SKIP() << "needs to run as root with an account nobody";
  TempDirectory directory, elsewhere;
  ASSERT_EQ(CreateFile(elsewhere / "THEIRS.BTR", SmallSpec(), false), kSuccess);
  std::string before = testing::ReadBytes(elsewhere / "THEIRS.BTR");
  std::string link = directory / "USERFILE.BTR";
  ASSERT_EQ(symlink((elsewhere / "THEIRS.BTR").c_str(), link.c_str()), 0);
  // lchown changes the link's owner and leaves the target's alone. The link now belongs to nobody,
  // while the directory and the process are still root's, so neither ground for following it
  // holds.
  ASSERT_EQ(lchown(link.c_str(), nobody, nogroup), 0);

  std::unique_ptr<RecordFile> file;
  EXPECT_EQ(OpenFile(link, kOpenNormal, file), kInvalidFileName);
  EXPECT_NE(TakeRefusalReason().find("not followed"), std::string::npos);
  EXPECT_EQ(CreateFile(link, SmallSpec(), true), kInvalidFileName);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // The target's bytes are compared after both an open for writing and a replacing Create, so a
  // refusal that came after touching the file would show.
  EXPECT_EQ(testing::ReadBytes(elsewhere / "THEIRS.BTR"), before);
}

TEST(LinkRuleTest, ALinkOfTheDirectorysOwnerIsFollowed) {
  uid_t nobody;
  gid_t nogroup;
  if (!FindNobody(nobody, nogroup)) GTEST_SKIP() << "needs to run as root with an account nobody";
  TempDirectory directory;
  ASSERT_EQ(CreateFile(directory / "REAL.BTR", SmallSpec(), false), kSuccess);
  std::string link = directory / "USERFILE.BTR";
  ASSERT_EQ(symlink("REAL.BTR", link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), nobody, nogroup), 0);
  // Link and directory now share an owner, nobody, who is not the user running the test. That
  // leaves the directory owner's rule as the one ground for following the link.
  ASSERT_EQ(chown(directory.path().c_str(), nobody, nogroup), 0);

  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(link, kOpenNormal, file), kSuccess);
  EXPECT_EQ(file->Insert(Record(1)), kSuccess);
  EXPECT_EQ(file->Close(), kSuccess);
}

TEST(LinkRuleTest, ACreateThroughTheUsersLinkReplacesTheFileItNames) {
  TempDirectory directory, elsewhere;
  ASSERT_EQ(CreateFile(elsewhere / "REAL.BTR", SmallSpec(), false), kSuccess);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(elsewhere / "REAL.BTR", kOpenNormal, file), kSuccess);
  // One record goes in beforehand so that the count of 0 below proves a replacement; an untouched
  // file would still report 1.
  ASSERT_EQ(file->Insert(Record(7)), kSuccess);
  ASSERT_EQ(file->Close(), kSuccess);
  std::string link = directory / "DATA.BTR";
  ASSERT_EQ(symlink((elsewhere / "REAL.BTR").c_str(), link.c_str()), 0);

  ASSERT_EQ(CreateFile(link, SmallSpec(), true), kSuccess);

  // The link must survive: replacing the entry at the given name would have left a regular file
  // here and the old records in REAL.BTR.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  ASSERT_EQ(OpenFile(elsewhere / "REAL.BTR", kOpenReadOnly, file), kSuccess);
  EXPECT_EQ(file->Description().recordCount, 0u);
  EXPECT_EQ(file->Close(), kSuccess);
  // Both directories are searched, because an aside file could have been left beside the link or
  // beside the file it names.
  EXPECT_TRUE(AsideFilesIn(directory).empty());
  EXPECT_TRUE(AsideFilesIn(elsewhere).empty());
}

// Runs `work` in a child process as nobody; its result is the child's exit
// code (99 when the child could not become nobody).
int AsNobody(const std::function<int()>& work) {
  uid_t nobody;
  gid_t nogroup;
  if (!FindNobody(nobody, nogroup)) return 99;
  pid_t child = fork();
  if (child == 0) {
    // The group goes first: once setuid has given up root, the process may no longer change its
    // group.
    if (setgid(nogroup) != 0 || setuid(nobody) != 0) _exit(99);
    // _exit ends the child without running the exit handlers or flushing the stdio buffers it
    // copied from the test program. An exit code keeps only its low eight bits, so the work's
    // results must stay below 256 and clear of 99 and 100.
    _exit(work());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal reports 100, so a crash is not mistaken for a result of the work.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(PermissionTest, AFileThatMayOnlyBeReadOpensInEveryModeAndRefusesWrites) {
  uid_t nobody;
  gid_t nogroup;
  if (!FindNobody(nobody, nogroup)) GTEST_SKIP() << "needs to run as root with an account nobody";
  TempDirectory directory;
  // Lets nobody search the directory, so that what is tested is the file's own mode and not the
  // way to it.
  ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
  std::string name = directory / "OLD.BTR";
  ASSERT_EQ(CreateFile(name, SmallSpec(), false), kSuccess);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(name, kOpenNormal, file), kSuccess);
  ASSERT_EQ(file->Insert(Record(1)), kSuccess);
  ASSERT_EQ(file->Close(), kSuccess);
  // Root owns the file, so 0644 lets nobody read it but not write it.
  ASSERT_EQ(chmod(name.c_str(), 0644), 0);
  std::string before = testing::ReadBytes(name);

  for (int mode : {kOpenNormal, kOpenAccelerated, kOpenReadOnly}) {
    // Each step has its own exit code, so a failure names the step: 3, for example, means Insert
    // was not refused with kReadOnlyWrite. The read must succeed first, which shows that the open
    // gave a usable file even in the two modes that ask for writing.
    int result = AsNobody([&] {
      std::unique_ptr<RecordFile> opened;
      if (OpenFile(name, mode, opened) != kSuccess) return 1;
      std::span<const uint8_t> record;
      if (opened->StepNext(record) != kSuccess) return 2;
      if (opened->Insert(Record(2)) != kReadOnlyWrite) return 3;
      if (opened->Update(Record(1)) != kReadOnlyWrite) return 4;
      return opened->Close() == kSuccess ? 0 : 5;
    });
    EXPECT_EQ(result, 0) << "mode " << mode;
  }
  // Compared after all three modes, so an open or Close that left a mark in the file would show
  // too.
  EXPECT_EQ(testing::ReadBytes(name), before);
}

TEST(PermissionTest, AFileThatMayNotBeReadIsPermissionNotDamage) {
  uid_t nobody;
  gid_t nogroup;
  if (!FindNobody(nobody, nogroup)) GTEST_SKIP() << "needs to run as root with an account nobody";
  TempDirectory directory;
  ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
  std::string name = directory / "SECRET.BTR";
  ASSERT_EQ(CreateFile(name, SmallSpec(), false), kSuccess);
  // Only the owner, root, may read the file now, while the directory stays searchable; the open
  // therefore fails on the file's permission and not on a missing name.
  ASSERT_EQ(chmod(name.c_str(), 0600), 0);
  for (int mode : {kOpenNormal, kOpenReadOnly}) {
    int result = AsNobody([&] {
      std::unique_ptr<RecordFile> opened;
      // The status itself is the child's exit code, so the check below compares it directly with
      // kReadOnlyWrite.
      return OpenFile(name, mode, opened);
    });
    EXPECT_EQ(result, kReadOnlyWrite) << "mode " << mode;
  }
  EXPECT_EQ(AsNobody([&] { return CreateFile(name, SmallSpec(), true); }), kReadOnlyWrite);
}

// The aside file: private while written, the umask's mode for a new file,
// nothing left behind, and one a kill left cleared by the next.
class ModeWatchingEnv : public ForwardingEnv {
 public:
  // Forwards to the environment in force when it is built, so it must be built before SetEnv
  // installs it; otherwise it would forward to itself.
  ModeWatchingEnv() : ForwardingEnv(CurrentEnv()) {}
  // Notes the mode before each write is passed on, asking the descriptor, so it works whatever
  // name the file has at that moment. The mask 07777 keeps the permission bits and the set-id and
  // sticky bits, and drops the file type.
  int WriteAt(int fd, const uint8_t* data, size_t length, uint64_t offset) override {
    struct stat st;
    if (fstat(fd, &st) == 0) modes.push_back(st.st_mode & 07777);
    return ForwardingEnv::WriteAt(fd, data, length, offset);
  }
  std::vector<mode_t> modes;
};

TEST(AsideFileTest, ANewFileIsPrivateUntilWholeThenTakesTheUmasksMode) {
  TempDirectory directory;
  ModeWatchingEnv env;
  SetEnv(&env);
  // With this mask a new file asked for as 0666 comes out as 0640, because 027 takes away the
  // group's write bit and all of the others' bits. That differs from the private 0600, so the two
  // stages cannot be confused.
  mode_t mask = umask(027);
  Status status = CreateFile(directory / "NEW.BTR", SmallSpec(), false);
  // The umask and the environment are put back before the first ASSERT, which would return early
  // and leave later tests with a changed mask and a pointer to a destroyed environment.
  umask(mask);
  SetEnv(nullptr);
  ASSERT_EQ(status, kSuccess);
  // Without this the loop below would pass even if no write had gone through the watching
  // environment.
  ASSERT_FALSE(env.modes.empty());
  for (mode_t mode : env.modes) EXPECT_EQ(mode, 0600u);
  struct stat st;
  ASSERT_EQ(stat((directory / "NEW.BTR").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(AsideFilesIn(directory).empty());
}

TEST(AsideFileTest, OneAKillLeftIsClearedByTheNextAndALiveOneIsKept) {
  TempDirectory directory;
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  // Until it is reaped, an exited child still holds its process id; after this call the id belongs
  // to no running child, as after a kill.
  waitpid(gone, nullptr, 0);
  // The two names differ in their process id, the dead child's against this test's own, and in the
  // digits at the end. The id is what marks the second as belonging to a live process.
  std::string abandoned = ".rm-aside-" + std::to_string(gone) + "-00112233aabbccdd";
  std::string live = ".rm-aside-" + std::to_string(getpid()) + "-8899aabbccddeeff";
  Touch(directory / abandoned);
  Touch(directory / live);

  ASSERT_EQ(CreateFile(directory / "NEW.BTR", SmallSpec(), false), kSuccess);

  EXPECT_EQ(AsideFilesIn(directory), std::vector<std::string>{live});
}

// Descriptors 0 to 2 stay the program's standard streams, open or closed.
TEST(StandardDescriptorTest, NoRecordManagerFileTakesAClosedStandardDescriptor) {
  TempDirectory directory;
  std::string name = directory / "MAILINDX.BTR";
  // The block runs in a child process, so closing the streams there leaves the test program's own
  // open. POSIX gives a new descriptor the lowest free number, so without care the first file
  // opened would become descriptor 0. F_GETFD fails on a closed descriptor, so -1 for all three,
  // asked while the file is still open, shows that none was taken. With stderr closed, the exit
  // code alone carries the result.
  EXPECT_EXIT(
      {
        close(0);
        close(1);
        close(2);
        bool clear = CreateFile(name, SmallSpec(), false) == kSuccess;
        std::unique_ptr<RecordFile> file;
        clear = clear && OpenFile(name, kOpenNormal, file) == kSuccess;
        for (uint32_t key = 0; clear && key < 5000; ++key) clear = file->Insert(Record(key)) == kSuccess;
        for (int fd = 0; fd <= 2; ++fd) clear = clear && fcntl(fd, F_GETFD) == -1;
        clear = clear && file->Close() == kSuccess;
        _exit(clear ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// 40,000 records, closed: a file mapped when it is opened.
void WriteFileOfAMegabyteOrMore(const std::string& name) {
  // A failing ASSERT returns from this helper only, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_EQ(CreateFile(name, SmallSpec(), false), kSuccess);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(name, kOpenAccelerated, file), kSuccess);
  for (uint32_t key = 0; key < 40000; ++key) ASSERT_EQ(file->Insert(Record(key)), kSuccess);
  ASSERT_EQ(file->Close(), kSuccess);
  // The records alone come to 40,000 times 20, or 800,000 bytes, which is less than the 1,048,576
  // asked for here. The rest must come from what the file stores besides them, about 6.2 bytes a
  // record, so a more compact format would need more records.
  ASSERT_GT(std::filesystem::file_size(name), 1u << 20);
}

// A program that ignores the lock cuts a mapped file short.
TEST(CutShortTest, AReaderStopsWithOneLineNamingTheFile) {
  TempDirectory directory;
  std::string name = directory / "MAILINDX.BTR";
  ASSERT_NO_FATAL_FAILURE(WriteFileOfAMegabyteOrMore(name));

  // Truncating to 4096 bytes leaves the start of the file and takes the pages behind it away;
  // touching a mapped page wholly past the new end raises SIGBUS, which the guard must turn into
  // one line and exit code 2. The other codes tell failures apart: 1 for setup, 3 if the loop
  // ended with no record read, 4 if it read some and ended without the stop. Using the sum in the
  // exit code keeps the reads of record[5] from being optimised away.
  EXPECT_EXIT(
      {
        UseProcessServices({.mappingGuard = true});
        std::unique_ptr<RecordFile> reader;
        if (OpenFile(name, kOpenReadOnly, reader) != kSuccess) _exit(1);
        if (truncate(name.c_str(), 4096) != 0) _exit(1);
        std::span<const uint8_t> record;
        unsigned sum = 0;
        while (reader->StepNext(record) == kSuccess) sum += record[5];
        _exit(sum == 0 ? 3 : 4);
      },
      ::testing::ExitedWithCode(2), "MAILINDX.BTR was cut short or replaced by another program while open");
}

// The console must get its terminal back however the program ends.
TEST(CutShortTest, TheHookBeforeTheStopRunsFirst) {
  // The pattern is anchored at the start of the child's error output, so it matches only if the
  // hook's text comes before the line about the file. The hook uses write, which has no buffer
  // that could delay its text past the other line.
  EXPECT_EXIT(
      {
        SetBeforeStop([] {
          const char text[] = "terminal put back\n";
          ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
          (void)ignored;
        });
        StopOnFileChangedUnderUs("USERFILE.BTR");
      },
      ::testing::ExitedWithCode(2), "^terminal put back\n.*USERFILE.BTR was cut short");
}

TEST(CutShortTest, AnOpenKnowsWhenItsNameNamesAnotherFile) {
  TempDirectory directory, elsewhere;
  std::string name = directory / "BULLFWDS.BTR";
  ASSERT_EQ(CreateFile(elsewhere / "REAL.BTR", SmallSpec(), false), kSuccess);
  ASSERT_EQ(symlink((elsewhere / "REAL.BTR").c_str(), name.c_str()), 0);
  std::unique_ptr<RecordFile> file;
  // Two steps lie between this name and the file: the lookup finds BULLFWDS.BTR in another letter
  // case, and that entry is a link into the other directory. StillNamedBy must follow both to
  // reach the file that was opened.
  ASSERT_EQ(OpenFile(directory / "bullfwds.btr", kOpenNormal, file), kSuccess);
  EXPECT_TRUE(StillNamedBy(*file, directory / "bullfwds.btr"));
  EXPECT_TRUE(StillNamedBy(*file, name));

  // Replaced the way a program that ignores the lock would: a new file
  // renamed over the old one.
  ASSERT_EQ(CreateFile(elsewhere / "OTHER.BTR", SmallSpec(), false), kSuccess);
  ASSERT_EQ(rename((elsewhere / "OTHER.BTR").c_str(), (elsewhere / "REAL.BTR").c_str()), 0);
  // The descriptor keeps the old file alive after the rename, but the name now leads to a
  // different one, so a matching path alone must not count.
  EXPECT_FALSE(StillNamedBy(*file, name));
  ASSERT_EQ(unlink((elsewhere / "REAL.BTR").c_str()), 0);
  // The link now dangles, and a name that leads nowhere must give false as well.
  EXPECT_FALSE(StillNamedBy(*file, name));
  // Close must still succeed although no name leads to the open file any more.
  EXPECT_EQ(file->Close(), kSuccess);
}

}  // namespace
}  // namespace recordmanager
