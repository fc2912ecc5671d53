// A copy takes its model's owner, group and mode through the descriptors
// the opens hold: a new file before it takes its name (CreateOptions), an
// open copy only when it holds the very file this process's latest Create
// of its name made. A name another account has pointed at some other file
// in between gives nothing away.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "recordmanager/record_manager.h"
#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

using testing::TempDirectory;

constexpr uid_t kOwner = 4321;
constexpr gid_t kGroup = 4322;

std::vector<uint8_t> Spec() { return testing::Spec(8, 512, 1, {{1, 4, 0, 0}}); }

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

bool Root() { return ::geteuid() == 0; }

// A model of mode 0604 (no umask gives that) and, run as root, another
// account's.
std::string MakeModel(const TempDirectory& directory) {
  std::string model = directory / "MODEL.BTR";
  EXPECT_EQ(CreateFile(model, Spec(), false), kSuccess);
  EXPECT_EQ(::chmod(model.c_str(), 0604), 0);
  if (Root()) {
    EXPECT_EQ(::chown(model.c_str(), kOwner, kGroup), 0);
  }
  return model;
}

void ExpectModelsOwnership(const std::string& path) {
  struct stat st = StatOf(path);
  EXPECT_EQ(st.st_mode & 07777, 0604u) << path;
  if (!Root()) return;
  EXPECT_EQ(st.st_uid, kOwner) << path;
  EXPECT_EQ(st.st_gid, kGroup) << path;
}

TEST(GiveOwnershipTest, ANewFileIsMadeWithTheOwnershipItIsGiven) {
  TempDirectory directory;
  std::string model = MakeModel(directory);
  std::unique_ptr<RecordFile> opened;
  ASSERT_EQ(OpenFile(model, kOpenReadOnly, opened), kSuccess);
  CreateOptions options;
  FileOwnership ownership;
  ASSERT_EQ(OwnershipOf(*opened, ownership), kSuccess);
  options.ownership = ownership;
  std::string copy = directory / "COPY.BTR";
  ASSERT_EQ(CreateFile(copy, Spec(), options), kSuccess);
  ExpectModelsOwnership(copy);
  // Given, it is taken over the replaced file's too.
  ASSERT_EQ(::chmod(copy.c_str(), 0600), 0);
  options.replace = true;
  ASSERT_EQ(CreateFile(copy, Spec(), options), kSuccess);
  ExpectModelsOwnership(copy);
}

TEST(GiveOwnershipTest, ACopyItCreatedTakesItsModelsOwnership) {
  TempDirectory directory;
  std::string model = MakeModel(directory), copy = directory / "COPY.BTR";
  ASSERT_EQ(CreateFile(copy, Spec(), true), kSuccess);
  std::unique_ptr<RecordFile> from, to;
  ASSERT_EQ(OpenFile(model, kOpenReadOnly, from), kSuccess);
  ASSERT_EQ(OpenFile(copy, kOpenNormal, to), kSuccess);
  EXPECT_TRUE(MadeByLatestCreate(*to));
  EXPECT_EQ(GiveOwnershipOf(*from, *to), kSuccess);
  ExpectModelsOwnership(copy);
}

// What another account can do in a directory it may write, between the
// Create and the open: another file under the copy's name; or the file an
// earlier Create made, put back after a later one.
struct SwapCase {
  const char* label;
  void (*swap)(const TempDirectory& directory, const std::string& copy);
};

void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.label; }

class SwappedCopyTest : public ::testing::TestWithParam<SwapCase> {};

TEST_P(SwappedCopyTest, GivesNothingAndSaysWhy) {
  TempDirectory directory;
  std::string model = MakeModel(directory), copy = directory / "COPY.BTR";
  GetParam().swap(directory, copy);
  ASSERT_EQ(::chmod(copy.c_str(), 0666), 0);
  struct stat before = StatOf(copy);
  std::unique_ptr<RecordFile> from, to;
  ASSERT_EQ(OpenFile(model, kOpenReadOnly, from), kSuccess);
  ASSERT_EQ(OpenFile(copy, kOpenNormal, to), kSuccess);
  EXPECT_FALSE(MadeByLatestCreate(*to));
  EXPECT_EQ(GiveOwnershipOf(*from, *to), kInvalidFileName);
  EXPECT_NE(TakeRefusalReason().find("COPY.BTR is not the file this program created under that name"),
            std::string::npos);
  struct stat after = StatOf(copy);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
}

INSTANTIATE_TEST_SUITE_P(Swaps, SwappedCopyTest,
                         ::testing::Values(SwapCase{"AnotherFile",
                                                    [](const TempDirectory& directory, const std::string& copy) {
                                                      ASSERT_EQ(CreateFile(copy, Spec(), true), kSuccess);
                                                      ASSERT_EQ(CreateFile(directory / "OTHER.BTR", Spec(), false),
                                                                kSuccess);
                                                      std::filesystem::rename(directory / "OTHER.BTR", copy);
                                                    }},
                                           SwapCase{"AnEarlierCreatesFile",
                                                    [](const TempDirectory& directory, const std::string& copy) {
                                                      ASSERT_EQ(CreateFile(copy, Spec(), true), kSuccess);
                                                      std::filesystem::rename(copy, directory / "KEPT.BTR");
                                                      ASSERT_EQ(CreateFile(copy, Spec(), true), kSuccess);
                                                      std::filesystem::rename(directory / "KEPT.BTR", copy);
                                                    }}),
                         [](const ::testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace recordmanager
