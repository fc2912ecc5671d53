// The utilities that only read a file leave it byte for byte as it was,
// on the same inode, whatever mode they open it in: also a file with a
// torn end and replaced record images that a writer would clean up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "recordmanager/file_format.h"
#include "tests/support/bulletins_fixtures.h"
#include "tests/support/mail_fixtures.h"
#include "tests/support/program_runner.h"
#include "tests/support/record_files.h"
#include "tests/support/users_fixtures.h"

namespace {

using recordfiles::Bytes;
using testsupport::ReadFileBytes;
using testsupport::ScratchDirectory;

// Replacing a file by a rename gives the path another inode even when the bytes are equal, so this
// catches what a comparison of contents misses. The result is 0 when the path cannot be read with
// stat.
uint64_t InodeOf(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

// Appends two update images of every record (so that the replaced images
// outweigh the live ones) and then what a killed writer leaves: the start
// of one more image and reserved zeros.
void AddWasteAndATornEnd(const std::filesystem::path& path) {
  // The position of a record in this list serves below as its id in the update images, so the
  // records must come in physical order, counted from 0.
  std::vector<Bytes> records = recordfiles::ReadRecords(path, recordfiles::kPhysicalOrder);
  ASSERT_FALSE(records.empty());
  std::string bytes = ReadFileBytes(path);
  recordmanager::FileHeader header;
  ASSERT_TRUE(recordmanager::DecodeFileHeader(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), header));
  // The new images are encoded with the seed from the file's own header, not one made up here.
  uint32_t seed = header.imageSeed;
  // One buffer serves every image, sized from the first record: the fixtures must give all records
  // of a file the same length.
  Bytes image(recordmanager::ImageSize(static_cast<uint16_t>(records[0].size())));
  // Each image repeats its record's present contents, so the program still sees the same data.
  // With three records that hold one image each, two rounds append six: the first three and those
  // of round one are replaced, six against three live. One round would leave them equal.
  for (int round = 0; round < 2; ++round) {
    for (uint32_t id = 0; id < records.size(); ++id) {
      recordmanager::EncodeImage(recordmanager::ImageKind::kUpdate, id, records[id], seed, image.data());
      bytes.append(reinterpret_cast<const char*>(image.data()), image.size());
    }
  }
  // The buffer still holds the last image encoded, so these 11 bytes are a genuine beginning that
  // breaks off. An image must be at least that long.
  bytes.append(reinterpret_cast<const char*>(image.data()), 11);
  bytes.append(5000, '\0');
  testsupport::WriteFileBytes(path, bytes);
}

// One program and the file it must leave alone; `make` has to create `input` in the directory it
// is given, as the test then reads and extends it.
struct ReaderCase {
  const char* program;
  const char* input;  // the file it only reads
  std::function<void(const ScratchDirectory&)> make;
  std::string standardInput;
};

// GoogleTest finds this by argument-dependent lookup and prints the program's name for the
// parameter instead of its raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.program; }

class ReadInputsUnchangedTest : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReadInputsUnchangedTest, TheInputKeepsItsBytesAndItsInode) {
  const ReaderCase& c = GetParam();
  ScratchDirectory directory;
  c.make(directory);
  std::filesystem::path input = directory / c.input;
  AddWasteAndATornEnd(input);
  // Bytes and inode are taken only after the waste is added, since the helper itself rewrites the
  // file.
  std::string before = ReadFileBytes(input);
  uint64_t inode = InodeOf(input);

  testsupport::ProgramInput programInput;
  programInput.standardInput = c.standardInput;
  testsupport::ProgramRun run = testsupport::RunProgram(c.program, directory.path(), programInput);
  // A program that gave up early would leave its input unchanged too, so the exit code and the
  // screen must also show that it got through its work.
  EXPECT_EQ(run.exitCode, 0) << run.screen << run.errors;
  EXPECT_EQ(run.screen.find("Cannot open"), std::string::npos) << run.screen;
  EXPECT_EQ(run.screen.find("Status"), std::string::npos) << run.screen;
  EXPECT_EQ(InodeOf(input), inode);
  // Comparing inside EXPECT_TRUE keeps two whole binary files out of the failure message.
  EXPECT_TRUE(ReadFileBytes(input) == before) << "the program changed " << c.input;
}

std::vector<Bytes> MailRecords() {
  return {mailfixtures::MailRecord(0, 1), mailfixtures::MailRecord(7, 2), mailfixtures::MailRecord(3, 3)};
}

// Makes each program's files: the one it only reads, and what else it needs.
void MakeMailIndex(const ScratchDirectory& d) {
  mailfixtures::MakeFile(d / "MAILINDX.BTR", mailfixtures::MailIndexSpec(), MailRecords());
}

void MakeOldMailFile(const ScratchDirectory& d) {
  mailfixtures::MakeFile(d / "MAILFILE.BTR", mailfixtures::OldMailFileSpec(),
                         {mailfixtures::OldMailRecord(1, 1, 10, 5), mailfixtures::OldMailRecord(2, 2, 0, 0)});
}

void MakeOldUserFile(const ScratchDirectory& d) {
  usersfixtures::OldUser first, second;
  first.id = "AAAAAA";
  second.id = "BBBBBB";
  usersfixtures::MakeOldUserFile(d.path(), {first, second});
}

void MakeOldBulletinFile(const ScratchDirectory& d) {
  bulletinfixtures::MakeFile(
      d / "BBSBULL.BTR", bulletinfixtures::OldBulletinFileSpec(),
      {bulletinfixtures::OldBulletinRecord(1, "NORTH"), bulletinfixtures::OldBulletinRecord(2, "SOUTH")});
}

void MakeStationsAndList(const ScratchDirectory& d) {
  bulletinfixtures::MakeFile(
      d / "BULLSTNS.BTR", bulletinfixtures::StationFileSpec(),
      {bulletinfixtures::StationRecord("NORTH", 1), bulletinfixtures::StationRecord("SOUTH", 2)});
  // The forwarding file starts without records and is not compared afterwards; only the case's
  // `input` is.
  bulletinfixtures::MakeFile(d / "BULLFWDS.BTR", bulletinfixtures::ForwardingFileSpec(), {});
  // The list names the same two stations that have records in BULLSTNS.BTR.
  testsupport::WriteFileBytes(d / "FWD.LST", "F NORTH\r\n$ALL\r\n---\r\nF SOUTH\r\n$ALL\r\n*** EOF\r\n");
}

// Only fwdload gets standard input: the line with the name of the list file that its case has
// made.
INSTANTIATE_TEST_SUITE_P(Programs, ReadInputsUnchangedTest,
                         testing::Values(ReaderCase{"mailpurge", "MAILINDX.BTR", MakeMailIndex, ""},
                                         ReaderCase{"mailfix", "MAILINDX.BTR", MakeMailIndex, ""},
                                         ReaderCase{"mailconv", "MAILFILE.BTR", MakeOldMailFile, ""},
                                         ReaderCase{"userconv", "BBSUSER.BTR", MakeOldUserFile, ""},
                                         ReaderCase{"bullconv", "BBSBULL.BTR", MakeOldBulletinFile, ""},
                                         ReaderCase{"fwdload", "BULLSTNS.BTR", MakeStationsAndList, "FWD.LST\n"}),
                         [](const testing::TestParamInfo<ReaderCase>& info) {
                           // The program name becomes part of the test name, which must be unique
                           // and hold only letters, digits and underscores; a second case for the
                           // same program would need another name.
                           return std::string(info.param.program);
                         });

}  // namespace
