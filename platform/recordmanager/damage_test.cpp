// Damage inside a file: writers are refused, readers see every intact
// record, and Step Next reports each damaged place once and goes on.
#include <gtest/gtest.h>

#include "platform/recordmanager/file_format.h"
#include "platform/recordmanager/record_manager.h"
#include "platform/recordmanager/test_support.h"

namespace recordmanager {
namespace {

using Record = std::vector<uint8_t>;

// With the 16-byte image header this makes every image 40 bytes, so the 40 records fill 1600 bytes
// after the file header.
constexpr uint16_t kRecordLength = 24;
constexpr uint32_t kRecords = 40;

// The number is stored high byte first, so byte order of the two-byte key is also numeric order. A
// walk by key 0 and a physical walk must therefore give the same sequence. The filler letter makes
// neighbouring records differ beyond the key.
Record Numbered(uint32_t n) {
  Record record(kRecordLength, static_cast<uint8_t>('a' + n % 26));
  record[0] = static_cast<uint8_t>(n >> 8);
  record[1] = static_cast<uint8_t>(n);
  return record;
}

class DamageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> spec = testing::Spec(kRecordLength, 512, 1, {{1, 2, kKeyModifiable, 0}});
    ASSERT_EQ(CreateFile(path, spec, false), kSuccess);
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
    for (uint32_t n = 0; n < kRecords; ++n) ASSERT_EQ(file->Insert(Numbered(n)), kSuccess);
    ASSERT_EQ(file->Close(), kSuccess);
    // Read only after Close, so the copy holds the finished file. Each test damages its own copy
    // and writes that back over the path.
    pristine = testing::ReadBytes(path);
    // Holds because SetUp makes exactly one insert image per record and no updates; whatever
    // precedes those images is the header.
    headerSize = pristine.size() - kRecords * ImageSize(kRecordLength);
  }

  testing::TempDirectory directory;
  std::string path = directory / "DAMAGED.BTR";
  std::string pristine;
  size_t headerSize = 0;
};

TEST_F(DamageTest, OneFlippedByteCostsOneRecordAndIsReportedOnce) {
  const size_t imageSize = ImageSize(kRecordLength);
  // Every byte of the first image, then a spread of bytes in the others but
  // the last (damage in the last image is a torn end).
  std::vector<size_t> offsets;
  for (size_t i = 0; i < imageSize; ++i) offsets.push_back(headerSize + i);
  // A step of 37 against 40-byte images moves the hit three bytes back each time (positions 0, 37,
  // 34 and so on), so marker, kind, id, checksum and record bytes all get their turn.
  for (size_t at = headerSize + imageSize; at < headerSize + (kRecords - 1) * imageSize; at += 37)
    offsets.push_back(at);
  for (size_t offset : offsets) {
    // Offset headerSize + 77 gives 77 / 40 = 1, the second record.
    uint32_t damaged = static_cast<uint32_t>((offset - headerSize) / imageSize);
    SCOPED_TRACE("byte " + std::to_string(offset) + " in record " + std::to_string(damaged));
    std::string bytes = pristine;
    bytes[offset] ^= 0x20;
    testing::WriteBytes(path, bytes);

    std::unique_ptr<RecordFile> file;
    // Both writing modes must refuse the damaged file, while the read-only open of the same bytes
    // succeeds.
    EXPECT_EQ(OpenFile(path, kOpenNormal, file), kIoError);
    EXPECT_EQ(OpenFile(path, kOpenAccelerated, file), kIoError);
    ASSERT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);

    std::vector<Record> intact;
    for (uint32_t n = 0; n < kRecords; ++n) {
      // The file holds only insert images, so damage to one loses that record and no other image
      // can bring it back.
      if (n != damaged) intact.push_back(Numbered(n));
    }
    std::vector<Record> keyed;
    std::span<const uint8_t> record;
    Status status;
    for (status = file->GetFirst(0, record); status == kSuccess; status = file->GetNext(0, record)) {
      keyed.emplace_back(record.begin(), record.end());
    }
    EXPECT_EQ(status, kEndOfFile);
    EXPECT_EQ(keyed, intact);
    EXPECT_EQ(file->DamagedPlaces(), 1u);

    // Reopening drops the position the key walk left, so stepping starts at the front of the file.
    ASSERT_EQ(file->Close(), kSuccess);
    ASSERT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
    std::vector<Record> stepped;
    int reports = 0;
    size_t reportedAt = 0;
    // A sound run takes 41 calls: 39 records, one report and the end. The bound stops a reader
    // that reports the same damage forever.
    for (int guard = 0; guard < 100; ++guard) {
      status = file->StepNext(record);
      if (status == kEndOfFile) break;
      if (status == kIoError) {
        ++reports;
        // With record 3 damaged, records 0 to 2 have been stepped when the report comes, so the
        // count equals the damaged number.
        reportedAt = stepped.size();
        continue;
      }
      ASSERT_EQ(status, kSuccess);
      stepped.emplace_back(record.begin(), record.end());
    }
    EXPECT_EQ(stepped, intact);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(reportedAt, damaged);
    // The file itself was not touched by any of this.
    EXPECT_EQ(testing::ReadBytes(path), bytes);
    // One bad offset is enough to diagnose; going on would repeat the failure for the rest.
    if (HasFailure()) return;
  }
}

// Covers each header byte in turn: magic, spec length, reserved bytes, spec and checksum. Even
// read-only opening must fail, since without a trusted spec the record length is unknown.
TEST_F(DamageTest, ADamagedHeaderIsNotARecordManagerFile) {
  for (size_t offset = 0; offset < headerSize; ++offset) {
    SCOPED_TRACE("byte " + std::to_string(offset));
    std::string bytes = pristine;
    bytes[offset] ^= 0x01;
    testing::WriteBytes(path, bytes);
    std::unique_ptr<RecordFile> file;
    EXPECT_EQ(OpenFile(path, kOpenReadOnly, file), kNotRecordManagerFile);
    EXPECT_EQ(OpenFile(path, kOpenNormal, file), kNotRecordManagerFile);
  }
}

TEST_F(DamageTest, TwoDamagedPlacesAreEachReported) {
  const size_t imageSize = ImageSize(kRecordLength);
  std::string bytes = pristine;
  // Hits the record bytes of image 5; the next two hits fall in the markers of images 6 and 30.
  bytes[headerSize + 5 * imageSize + 20] ^= 0xFF;
  bytes[headerSize + 6 * imageSize + 3] ^= 0xFF;  // next to it: one place
  bytes[headerSize + 30 * imageSize + 1] ^= 0xFF;
  testing::WriteBytes(path, bytes);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
  std::vector<int> sequence;  // record numbers, -1 for a report
  std::span<const uint8_t> record;
  // The size limit ends the loop if stepping never reaches the end; a correct run collects 39
  // entries, 37 records and two reports.
  for (Status status; (status = file->StepNext(record)) != kEndOfFile && sequence.size() < 100;) {
    sequence.push_back(status == kIoError ? -1 : (record[0] << 8 | record[1]));
  }
  std::vector<int> expected;
  for (int n = 0; n < static_cast<int>(kRecords); ++n) {
    // Record 6 adds no report of its own, so the sequence runs 4, -1, 7 and later 29, -1, 31.
    if (n == 5 || n == 30) expected.push_back(-1);
    if (n != 5 && n != 6 && n != 30) expected.push_back(n);
  }
  EXPECT_EQ(sequence, expected);
  EXPECT_EQ(file->DamagedPlaces(), 2u);
}

TEST_F(DamageTest, AnIntactFileOrATornEndHasNoDamagedPlaces) {
  // Cutting 7 bytes leaves 33 of the last image's 40, as an interrupted append would; that counts
  // as an unfinished end, not as damage.
  for (size_t cut : {size_t{0}, size_t{7}}) {
    SCOPED_TRACE("cut " + std::to_string(cut));
    testing::WriteBytes(path, pristine.substr(0, pristine.size() - cut));
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
    EXPECT_EQ(file->DamagedPlaces(), 0u);
  }
}

}  // namespace
}  // namespace recordmanager
