// A file rewritten aside and renamed over the old one (compaction, or a
// Create that replaces it) keeps the old file's permissions and owner: a
// user file kept from other accounts must not come out readable by all.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "recordmanager/record_manager.h"
#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

// The key is the first 4 bytes of an 8-byte record and carries no flags, so the updates below
// change only the last 4.
std::vector<uint8_t> UserSpec() { return testing::Spec(8, 512, 1, {{1, 4, 0, 0}}); }

// ASSERT_EQ needs a void function, so this one uses EXPECT_EQ; after a failed stat the caller gets
// the zeroed struct.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// One record updated twice: at Close the replaced images outweigh the live one.
void RewriteByCompaction(const std::string& path) {
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
  ASSERT_EQ(file->Insert(testing::Bytes("AAAAbbbb")), kSuccess);
  std::span<const uint8_t> found;
  for (const char* record : {"AAAAcccc", "AAAAdddd"}) {
    // Each round reads the record again before changing it; the key stays AAAA, so the same lookup
    // finds it both times.
    ASSERT_EQ(file->GetEqual(0, testing::Bytes("AAAA"), found), kSuccess);
    ASSERT_EQ(file->Update(testing::Bytes(record)), kSuccess);
  }
  ASSERT_EQ(file->Close(), kSuccess);
}

void RewriteByReplacingCreate(const std::string& path) { ASSERT_EQ(CreateFile(path, UserSpec(), true), kSuccess); }

struct RewriteCase {
  const char* name;
  void (*rewrite)(const std::string& path);
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const RewriteCase& rewrite, std::ostream* out) { *out << rewrite.name; }

class RewriteOwnershipTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteOwnershipTest, KeepsThePermissionsOfTheFileItReplaces) {
  for (mode_t permissions : {mode_t{0600}, mode_t{0640}, mode_t{0664}}) {
    SCOPED_TRACE(permissions);
    testing::TempDirectory directory;
    std::string path = directory / "USERS.BTR";
    ASSERT_EQ(CreateFile(path, UserSpec(), false), kSuccess);
    ASSERT_EQ(::chmod(path.c_str(), permissions), 0);
    // A file renamed over the path brings its own inode number. Without this check, a helper that
    // rewrote nothing would leave the mode as it was and the test would still pass.
    const ino_t before = StatOf(path).st_ino;
    GetParam().rewrite(path);
    struct stat after = StatOf(path);
    ASSERT_NE(after.st_ino, before) << "the file was not rewritten";
    // The mask drops the file type bits: a regular file's 0100640 becomes 0640.
    EXPECT_EQ(after.st_mode & 07777, permissions);
  }
}

TEST_P(RewriteOwnershipTest, KeepsTheOwnerOfTheFileItReplaces) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
  // chown takes bare numbers, so no account with these ids has to exist.
  constexpr uid_t kOwner = 4321;
  constexpr gid_t kGroup = 4322;
  testing::TempDirectory directory;
  std::string path = directory / "USERS.BTR";
  ASSERT_EQ(CreateFile(path, UserSpec(), false), kSuccess);
  ASSERT_EQ(::chown(path.c_str(), kOwner, kGroup), 0);
  GetParam().rewrite(path);
  struct stat after = StatOf(path);
  EXPECT_EQ(after.st_uid, kOwner);
  EXPECT_EQ(after.st_gid, kGroup);
}

// The lambda's result ends each test's name, as in KeepsTheOwnerOfTheFileItReplaces/Compaction, so
// case names must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(Rewrites, RewriteOwnershipTest,
                         ::testing::Values(RewriteCase{"Compaction", RewriteByCompaction},
                                           RewriteCase{"ReplacingCreate", RewriteByReplacingCreate}),
                         [](const ::testing::TestParamInfo<RewriteCase>& info) { return info.param.name; });

}  // namespace
}  // namespace recordmanager
