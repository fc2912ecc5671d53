// rmutil check and the clean flag of rmutil stat, run as an operator runs
// them, on a sound file, a torn end, a damaged record and a damaged header
// copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recordmanager/file_format.h"
#include "tests/support/program_runner.h"

namespace {

using testsupport::ProgramRun;
using testsupport::ReadFileBytes;
using testsupport::ScratchDirectory;
using testsupport::WriteFileBytes;

// Runs the program in the scratch directory, so a bare name such as F.BTR in the arguments means
// the same file that the tests reach as directory / "F.BTR".
ProgramRun Rmutil(const ScratchDirectory& directory, std::vector<std::string> arguments,
                  const std::string& input = "") {
  testsupport::ProgramInput programInput;
  programInput.arguments = std::move(arguments);
  programInput.standardInput = input;
  return testsupport::RunProgram("rmutil", directory.path(), programInput);
}

// Must agree with the "20" given to create and with the "20," before each unload line in SetUp;
// the offsets below are worked out from it.
constexpr size_t kRecordLength = 20;
constexpr size_t kImageSize = recordmanager::ImageSize(kRecordLength);

class RmutilCheckTest : public testing::Test {
 protected:
  // Builds the sound ten-record file and takes the layout from its own decoded header, so the
  // tests damage places by name rather than by fixed offsets.
  void SetUp() override {
    ASSERT_EQ(Rmutil(directory, {"create", "F.BTR", "20", "512", "1:4:0"}).exitCode, 0);
    std::string unload;
    // Each record is "R", three digits and sixteen x, 4 + 16 = 20 bytes. R100 to R109 also keep
    // the four-byte key at position 1 unique, so none is refused as a duplicate.
    for (int n = 0; n < 10; ++n) unload += "20,R" + std::to_string(100 + n) + std::string(16, 'x') + "\r\n";
    ASSERT_EQ(Rmutil(directory, {"load", "F.BTR"}, unload + "\x1a").exitCode, 0);
    pristine = ReadFileBytes(directory / "F.BTR");
    recordmanager::FileHeader header;
    ASSERT_TRUE(recordmanager::DecodeFileHeader(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pristine.data()), pristine.size()), header));
    logStart = header.logStart;
    secondCopy = header.copyOffset[1];
    copySize = recordmanager::HeaderCopySize(header.creationSpec.size());
    // The tests find image k at logStart + k * kImageSize. That holds because the ten images stand
    // back to back and end the file, which this line checks before any test relies on it.
    ASSERT_EQ(pristine.size(), logStart + 10 * kImageSize);
    slotOffset = header.slotOffset;
    imageSeed = header.imageSeed;
  }

  // The file as a writer killed before its Close leaves it: the mark
  // vouches for the header alone.
  std::string NeverClosed() const {
    std::string bytes = pristine;
    std::vector<uint8_t> mark = recordmanager::EncodeMark(logStart, imageSeed);
    // As many bytes are put in as are taken out, so the file keeps its size and the offsets from
    // SetUp stay true.
    bytes.replace(slotOffset, mark.size(), reinterpret_cast<const char*>(mark.data()), mark.size());
    return bytes;
  }

  // Puts the given bytes in place of F.BTR, runs check, and compares the file afterwards, since
  // check must report and not repair. The file stays there for a later stat or recover in the same
  // test.
  ProgramRun CheckWith(const std::string& bytes) {
    WriteFileBytes(directory / "F.BTR", bytes);
    ProgramRun run = Rmutil(directory, {"check", "F.BTR"});
    EXPECT_EQ(ReadFileBytes(directory / "F.BTR"), bytes) << "check changed the file";
    return run;
  }

  ScratchDirectory directory;
  std::string pristine;
  size_t logStart = 0;
  size_t secondCopy = 0;
  size_t copySize = 0;
  size_t slotOffset = 0;
  uint32_t imageSeed = 0;
};

TEST_F(RmutilCheckTest, ASoundFile) {
  ProgramRun run = CheckWith(pristine);
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.screen, "F.BTR: 10 records, 0 damaged places, closed cleanly\n");
  EXPECT_NE(Rmutil(directory, {"stat", "F.BTR"}).screen.find("\nclosed cleanly: yes\n"), std::string::npos);
}

TEST_F(RmutilCheckTest, ATornEndIsMentionedNotCounted) {
  // The last record image cut short, as a killed writer leaves it, with
  // reserved zeros after it.
  std::string torn = NeverClosed().substr(0, pristine.size() - 5) + std::string(300, '\0');
  ProgramRun run = CheckWith(torn);
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  // Five bytes are gone from the tenth image, so nine whole ones remain and the torn end starts
  // after them. Its length is what is left of the tenth image plus the 300 zeros.
  size_t end = logStart + 9 * kImageSize;
  EXPECT_EQ(run.screen, "offset " + std::to_string(end) + ": torn end of " + std::to_string(torn.size() - end) +
                            " bytes, as an interrupted write leaves (not damage)\n"
                            "F.BTR: 9 records, 0 damaged places, not closed cleanly\n");
  EXPECT_NE(Rmutil(directory, {"stat", "F.BTR"}).screen.find("\nclosed cleanly: no\n"), std::string::npos);
}

TEST_F(RmutilCheckTest, ADamagedRecordAndDamagedBytes) {
  std::string bytes = pristine;
  // Flipped before the insertion below, while the tenth image still stands at its old offset. The
  // five bytes put in ahead of it then move it, hence the + 5 in the expected screen.
  bytes[logStart + 9 * kImageSize + 17] ^= 0x08;  // the last record
  // Bytes slipped in: the file is no longer the size its Close left.
  bytes.insert(logStart + 4 * kImageSize, "junk!");
  ProgramRun run = CheckWith(bytes);
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  EXPECT_EQ(run.screen, "offset " + std::to_string(logStart + 4 * kImageSize) +
                            ": 5 bytes damaged, no record image\n"
                            "offset " +
                            std::to_string(logStart + 9 * kImageSize + 5) + ": 1 record image damaged (" +
                            std::to_string(kImageSize) +
                            " bytes)\n"
                            "F.BTR: 9 records, 2 damaged places, not closed cleanly\n");
}

// The end of a file closed cleanly is no torn end, whatever lies there:
// here a last sector zeroed past the middle of the third record from the end.
TEST_F(RmutilCheckTest, AZeroedEndOfAFileClosedCleanlyIsDamage) {
  std::string bytes = pristine;
  const size_t zeroed = 2 * kImageSize + 10;
  std::fill(bytes.end() - static_cast<ptrdiff_t>(zeroed), bytes.end(), '\0');
  ProgramRun run = CheckWith(bytes);
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  // With ten images the zeros begin 10 bytes before the end of the eighth, so the division gives
  // 7: seven records survive and three are lost, reported as one place because they adjoin.
  const size_t firstHit = (bytes.size() - zeroed - logStart) / kImageSize;
  const size_t lost = 10 - firstHit;
  EXPECT_EQ(run.screen, "offset " + std::to_string(logStart + firstHit * kImageSize) + ": " + std::to_string(lost) +
                            " record images damaged (" + std::to_string(lost * kImageSize) +
                            " bytes)\n"
                            "F.BTR: " +
                            std::to_string(firstHit) + " records, 1 damaged place, closed cleanly\n");
  ProgramRun recover = Rmutil(directory, {"recover", "F.BTR", "NEW.BTR"});
  EXPECT_EQ(recover.exitCode, 1) << recover.errors;
  EXPECT_EQ(recover.screen, "damaged place after record " + std::to_string(firstHit) + "\n" + std::to_string(firstHit) +
                                " records recovered, 1 damaged place (" + std::to_string(lost) +
                                " records could not be saved)\n");
}

TEST_F(RmutilCheckTest, ADamagedHeaderCopy) {
  // Byte 9 lies in the first copy, which starts at offset 0; the other offset is the very last
  // byte of the second copy, so the check must cover a copy to its end.
  for (size_t offset : {size_t{9}, secondCopy + copySize - 1}) {
    SCOPED_TRACE("byte " + std::to_string(offset));
    std::string bytes = pristine;
    bytes[offset] ^= 0x01;
    size_t copy = offset < secondCopy ? 0 : secondCopy;
    ProgramRun run = CheckWith(bytes);
    EXPECT_EQ(run.exitCode, 1) << run.errors;
    EXPECT_EQ(run.screen, "offset " + std::to_string(copy) + ": header copy damaged (" + std::to_string(copySize) +
                              " bytes); the other copy is used\n"
                              "F.BTR: 10 records, 1 damaged place, closed cleanly\n");
    ProgramRun recover = Rmutil(directory, {"recover", "F.BTR", "NEW.BTR"});
    EXPECT_EQ(recover.exitCode, 1) << recover.errors;
    EXPECT_EQ(recover.screen, "damaged header copy at offset " + std::to_string(copy) +
                                  "; the other copy was used\n10 records recovered, 1 damaged place\n");
    EXPECT_EQ(Rmutil(directory, {"check", "NEW.BTR"}).exitCode, 0);
    // The second turn recovers to the same name, and recover refuses a target that exists.
    std::filesystem::remove(directory / "NEW.BTR");
  }
}

TEST_F(RmutilCheckTest, UsageAndMissingFile) {
  EXPECT_EQ(Rmutil(directory, {"check"}).exitCode, 2);
  // F.BTR is there and sound, so exit code 2 comes from the extra argument and not from damage,
  // which gives 1.
  EXPECT_EQ(Rmutil(directory, {"check", "F.BTR", "G.BTR"}).exitCode, 2);
  ProgramRun missing = Rmutil(directory, {"check", "NONE.BTR"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.errors.find("NONE.BTR"), std::string::npos);
}

}  // namespace
