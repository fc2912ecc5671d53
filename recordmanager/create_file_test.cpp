// Create: which creation specs it accepts, and replacing a file all or nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "recordmanager/env.h"
#include "recordmanager/record_manager.h"
#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

using testing::Spec;
using testing::TempDirectory;

struct SpecCase {
  const char* what;
  std::vector<uint8_t> spec;
  Status expected;
};

// Resizes the encoded spec without touching the counts in its header, so the header can promise
// more than the buffer holds: 32 bytes are the 16-byte header and one segment, too few for two
// keys.
std::vector<uint8_t> Truncated(std::vector<uint8_t> spec, size_t length) {
  spec.resize(length);
  return spec;
}

// Tight limits are tried from both sides: on a 1024-byte page a record of 1018 bytes passes and
// 1019 fails, and segments of 200 and 55 bytes pass as one key of 255 where 200 and 56 fail.
// Positions are 1-based, so position 5 with length 4 ends at byte 8 of an 8-byte record, while
// position 6 would end at byte 9. The 25-key case carries a single segment, so the key count has
// to be judged before the buffer is found too short for it.
std::vector<SpecCase> SpecCases() {
  return {
      {"mail index", testing::MailIndexSpec(), kSuccess},
      {"user file", Spec(110, 1024, 1, {{1, 6, 0, 0}}), kSuccess},
      {"station file", Spec(18, 1024, 2, {{1, 6, 0x0002, 0}, {7, 2, 0x000E, 0}}), kSuccess},
      {"forwarding file", Spec(19, 1024, 1, {{1, 6, 0x0002, 0}}), kSuccess},
      {"largest record for the page", Spec(1018, 1024, 1, {{1, 2, 0, 0}}), kSuccess},
      {"key of 255 bytes", Spec(300, 512, 1, {{1, 200, 0x0010, 0}, {201, 55, 0, 0}}), kSuccess},
      {"binary segment of odd length", Spec(8, 512, 1, {{1, 3, kKeyBinary, 0}}), kSuccess},
      {"segment ending at the record end", Spec(8, 512, 1, {{5, 4, 0, 0}}), kSuccess},
      {"longer data buffer than the segments", Truncated(Spec(8, 512, 1, {{1, 4, 0, 0}, {5, 4, 0, 0}}), 48), kSuccess},
      {"header cut short", Truncated(Spec(8, 512, 1, {{1, 4, 0, 0}}), 15), kDataBufferLength},
      {"fewer segments than keys", Truncated(Spec(8, 512, 2, {{1, 4, 0, 0}, {5, 4, 0, 0}}), 32), kDataBufferLength},
      {"page size 0", Spec(8, 0, 1, {{1, 4, 0, 0}}), kPageSizeError},
      {"page size 1000", Spec(8, 1000, 1, {{1, 4, 0, 0}}), kPageSizeError},
      {"page size 4608", Spec(8, 4608, 1, {{1, 4, 0, 0}}), kPageSizeError},
      {"no keys", Spec(8, 512, 0, {}), kNumberOfKeys},
      {"25 keys", Spec(8, 512, 25, {{1, 4, 0, 0}}), kNumberOfKeys},
      {"record of 3 bytes", Spec(3, 512, 1, {{1, 2, 0, 0}}), kInvalidRecordLength},
      {"record too long for the page", Spec(1019, 1024, 1, {{1, 2, 0, 0}}), kInvalidRecordLength},
      {"position 0", Spec(8, 512, 1, {{0, 4, 0, 0}}), kInvalidKeyPosition},
      {"segment past the record end", Spec(8, 512, 1, {{6, 4, 0, 0}}), kInvalidKeyPosition},
      {"unknown flag", Spec(8, 512, 1, {{1, 4, 0x0020, 0}}), kInvalidKeyPosition},
      {"last segment continues", Spec(8, 512, 1, {{1, 4, kKeySegmented, 0}}), kInvalidKeyPosition},
      {"segment of length 0", Spec(8, 512, 1, {{1, 0, 0, 0}}), kInvalidKeyLength},
      {"key of 256 bytes", Spec(300, 512, 1, {{1, 200, 0x0010, 0}, {201, 56, 0, 0}}), kInvalidKeyLength},
  };
}

TEST(CreateFileTest, ChecksTheCreationSpecAndWritesNothingWhenRefused) {
  for (const SpecCase& c : SpecCases()) {
    SCOPED_TRACE(c.what);
    TempDirectory directory;
    std::string path = directory / "FILE.BTR";
    // Replacing is allowed although the directory is empty: with no file of that name the flag
    // changes nothing, and a refusal can only come from the spec.
    EXPECT_EQ(CreateFile(path, c.spec, true), c.expected);
    if (c.expected != kSuccess) {
      // An empty directory also shows that no aside file was left behind.
      EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
      continue;
    }
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
    EXPECT_EQ(file->Description().recordCount, 0u);
    std::vector<uint8_t> spec = file->CreationSpec();
    // Only as many bytes as the file reports are compared, so a spec given with surplus bytes
    // after its last key may come back shorter.
    EXPECT_EQ(spec, std::vector<uint8_t>(c.spec.begin(), c.spec.begin() + static_cast<ptrdiff_t>(spec.size())));
  }
}

TEST(CreateFileTest, ReplacesAnExistingFileOnlyWhenAskedAndNeverWhileOpen) {
  TempDirectory directory;
  std::string path = directory / "USERS.BTR";
  std::vector<uint8_t> spec = Spec(8, 512, 1, {{1, 4, 0, 0}});
  ASSERT_EQ(CreateFile(path, spec, false), kSuccess);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
  // This one record tells the old file from a fresh one in the counts below.
  ASSERT_EQ(file->Insert(testing::Bytes("AAAAbbbb")), kSuccess);
  // CreateFile must lock the old file before replacing it, and the handle still open here keeps
  // that lock from it.
  EXPECT_EQ(CreateFile(path, spec, true), kFileLocked);
  ASSERT_EQ(file->Close(), kSuccess);

  // Nothing has the file open now: the refusal comes from the name being taken, and is given
  // before the old file is opened or locked.
  EXPECT_EQ(CreateFile(path, spec, false), kCreateIoError);
  // A refused spec leaves the old file as it was.
  EXPECT_EQ(CreateFile(path, Spec(8, 100, 1, {{1, 4, 0, 0}}), true), kPageSizeError);
  // The bad page size is found while the spec is parsed, before the name is even looked up, so the
  // inserted record must still be there.
  ASSERT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
  EXPECT_EQ(file->Description().recordCount, 1u);
  EXPECT_EQ(CreateFile(path, spec, true), kFileLocked);  // readers hold it too
  ASSERT_EQ(file->Close(), kSuccess);

  ASSERT_EQ(CreateFile(path, spec, true), kSuccess);
  ASSERT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
  EXPECT_EQ(file->Description().recordCount, 0u);
  // Only the file itself is left: the aside file is gone.
  size_t entries = 0;
  for (auto& entry : std::filesystem::directory_iterator(directory.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
}

TEST(CreateFileTest, NamesMatchAnExistingFileWhateverItsLetterCase) {
  TempDirectory directory;
  std::vector<uint8_t> spec = Spec(8, 512, 1, {{1, 4, 0, 0}});
  ASSERT_EQ(CreateFile(directory / "mailindx.btr", spec, false), kSuccess);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(directory / "MAILINDX.BTR", kOpenNormal, file), kSuccess);
  ASSERT_EQ(file->Insert(testing::Bytes("AAAAbbbb")), kSuccess);
  ASSERT_EQ(file->Close(), kSuccess);
  EXPECT_EQ(CreateFile(directory / "MailIndx.Btr", spec, false), kCreateIoError);
  // The lookup gives back the path as it is spelled on disk, and the new file takes that path, not
  // the caller's spelling.
  ASSERT_EQ(CreateFile(directory / "MAILINDX.BTR", spec, true), kSuccess);
  // The existing spelling is kept; no second file appears.
  EXPECT_TRUE(std::filesystem::exists(directory / "mailindx.btr"));
  // Holds only on a file system that tells letter case apart; elsewhere both spellings would reach
  // the same file.
  EXPECT_FALSE(std::filesystem::exists(directory / "MAILINDX.BTR"));
  // A new file gets the name as given.
  ASSERT_EQ(CreateFile(directory / "New.Btr", spec, false), kSuccess);
  EXPECT_TRUE(std::filesystem::exists(directory / "New.Btr"));
  EXPECT_EQ(OpenFile(directory / "NOSUCH.BTR", kOpenNormal, file), kFileNotFound);
  EXPECT_EQ(OpenFile("", kOpenNormal, file), kInvalidFileName);
}

// Refuses every new file with `error`, as a directory refuses it.
class RefusingDirectoryEnv : public ForwardingEnv {
 public:
  explicit RefusingDirectoryEnv(int error) : ForwardingEnv(testing::PosixEnv()), error_(error) {}
  int Open(const std::string& path, int flags, int mode, int& fd) override {
    // Only opens that may make a file fail. The open that locks the old file carries no O_CREAT
    // and goes through, so a replacement gets as far as its aside file.
    if ((flags & O_CREAT) != 0) return error_;
    return ForwardingEnv::Open(path, flags, mode, fd);
  }

 private:
  int error_;
};

// The operator has a directory to fix, or a full disk, each told apart from
// an I/O error; the C library and rmutil pass on the same statuses.
TEST(CreateFileTest, ARefusedNewFileGetsTheStatusOfItsCause) {
  struct Case {
    int error;
    Status expected;
  };
  // EIO stands for the causes without a status of their own, which CreateFailureStatus gathers
  // into kCreateIoError.
  for (Case c : {Case{EACCES, kReadOnlyWrite}, Case{EPERM, kReadOnlyWrite}, Case{EROFS, kReadOnlyWrite},
                 Case{ENOENT, kFileNotFound}, Case{ENOTDIR, kFileNotFound}, Case{ENOSPC, kDiskFull},
                 Case{EIO, kCreateIoError}}) {
    SCOPED_TRACE(c.error);
    TempDirectory directory;
    std::vector<uint8_t> spec = Spec(8, 512, 1, {{1, 4, 0, 0}});
    // Made before the environment is swapped, or this Create would be refused as well.
    ASSERT_EQ(CreateFile(directory / "OLD.BTR", spec, false), kSuccess);
    RefusingDirectoryEnv env(c.error);
    SetEnv(&env);
    // A failed EXPECT carries on to the SetEnv(nullptr) below; an ASSERT would return with the
    // environment still pointing at the local env.
    EXPECT_EQ(CreateFile(directory / "NEW.BTR", spec, false), c.expected);
    // A replacement is written aside in the same directory, and refused alike.
    EXPECT_EQ(CreateFile(directory / "OLD.BTR", spec, true), c.expected);
    // Must come before env goes out of scope at the end of this round.
    SetEnv(nullptr);
    EXPECT_FALSE(std::filesystem::exists(directory / "NEW.BTR"));
    std::unique_ptr<RecordFile> file;
    // The old file still opens, so the refused replacement neither removed it nor kept its lock.
    EXPECT_EQ(OpenFile(directory / "OLD.BTR", kOpenReadOnly, file), kSuccess);
  }
}

TEST(CreateFileTest, UnderAMissingDirectoryGets12) {
  TempDirectory directory;
  std::vector<uint8_t> spec = Spec(8, 512, 1, {{1, 4, 0, 0}});
  EXPECT_EQ(CreateFile(directory / "NOSUCH" / "NEW.BTR", spec, false), kFileNotFound);
  // With no file to replace, the flag makes no difference to the status.
  EXPECT_EQ(CreateFile(directory / "NOSUCH" / "NEW.BTR", spec, true), kFileNotFound);
  EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

// As another account: a directory it may read but not write.
TEST(CreateFileTest, InADirectoryThatMayNotBeWrittenGets46) {
  struct passwd* nobody = getpwnam("nobody");
  // Only root can switch to another account, and root itself would not be stopped by the
  // directory's permissions.
  if (geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs to run as root with an account nobody";
  TempDirectory directory;
  // Others may list and search the directory but not write in it, so making the file is the step
  // that fails.
  ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
  const std::string name = directory / "NEW.BTR";
  // Giving up root cannot be undone within a process, so a child does it and the test itself stays
  // root to clean up.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user is changed the process may no longer change its group.
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(100);
    Status status = CreateFile(name, Spec(8, 512, 1, {{1, 4, 0, 0}}), false);
    // An exit status has room for 8 bits, so a status below 100 is passed as it is, 100 says the
    // account could not be changed and 101 that the status was out of range. _exit leaves the
    // parent's exit handlers and buffered output alone.
    _exit(status >= 0 && status < 100 ? status : 101);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kReadOnlyWrite);
  EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

}  // namespace
}  // namespace recordmanager
