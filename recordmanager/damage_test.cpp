// Damage inside a file: writers are refused, readers see every intact
// record, Step Next reports each damaged place once and goes on, and no
// single damaged byte, in the header or anywhere else, costs more than the
// record whose image holds it.
#include <gtest/gtest.h>

#include <algorithm>

#include "recordmanager/crc32c.h"
#include "recordmanager/file_format.h"
#include "recordmanager/record_manager.h"
#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

using Record = std::vector<uint8_t>;

constexpr uint16_t kRecordLength = 24;
constexpr uint32_t kRecords = 40;
constexpr size_t kImageSize = ImageSize(kRecordLength);

Record Numbered(uint32_t n) {
  Record record(kRecordLength, static_cast<uint8_t>('a' + n % 26));
  record[0] = static_cast<uint8_t>(n >> 8);
  record[1] = static_cast<uint8_t>(n);
  return record;
}

std::vector<uint8_t> NumberSpec() { return testing::Spec(kRecordLength, 512, 1, {{1, 2, kKeyModifiable, 0}}); }

FileHeader HeaderOf(const std::string& bytes) {
  FileHeader header;
  EXPECT_TRUE(
      DecodeFileHeader(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), header));
  return header;
}

struct Walk {
  std::vector<Record> records;
  std::vector<size_t> reportsAt;  // how many records came before each report of 2
  Status end = kSuccess;
};

Walk StepThrough(RecordFile& file) {
  Walk walk;
  std::span<const uint8_t> record;
  for (int guard = 0; guard < 1000; ++guard) {
    Status status = file.StepNext(record);
    if (status == kIoError) {
      walk.reportsAt.push_back(walk.records.size());
      continue;
    }
    if (status != kSuccess) {
      walk.end = status;
      break;
    }
    walk.records.emplace_back(record.begin(), record.end());
  }
  return walk;
}

std::vector<Record> InKeyOrder(RecordFile& file) {
  std::vector<Record> records;
  std::span<const uint8_t> record;
  for (Status s = file.GetFirst(0, record); s == kSuccess; s = file.GetNext(0, record)) {
    records.emplace_back(record.begin(), record.end());
  }
  return records;
}

class DamageTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeFile(kRecords); }

  void MakeFile(uint32_t records) {
    model.clear();
    ASSERT_EQ(CreateFile(path, NumberSpec(), true), kSuccess);
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
    for (uint32_t n = 0; n < records; ++n) {
      ASSERT_EQ(file->Insert(Numbered(n)), kSuccess);
      model.push_back(Numbered(n));
    }
    ASSERT_EQ(file->Close(), kSuccess);
    pristine = testing::ReadBytes(path);
    header = HeaderOf(pristine);
  }

  size_t ImageOffset(uint32_t n) const { return header.logStart + n * kImageSize; }

  testing::TempDirectory directory;
  std::string path = directory / "DAMAGED.BTR";
  std::string pristine;
  FileHeader header;
  std::vector<Record> model;
};

// Every byte of a small file closed cleanly, one at a time.
TEST_F(DamageTest, OneFlippedByteAnywhereCostsAtMostItsRecordAndIsReported) {
  MakeFile(6);
  const size_t copySize = HeaderCopySize(header.creationSpec.size());
  ASSERT_EQ(pristine.size(), header.logStart + 6 * kImageSize);
  for (size_t offset = 0; offset < pristine.size(); ++offset) {
    SCOPED_TRACE("byte " + std::to_string(offset));
    std::string bytes = pristine;
    bytes[offset] ^= 0x20;
    testing::WriteBytes(path, bytes);
    bool inCopyA = offset < copySize;
    bool inCopyB = offset >= header.copyOffset[1] && offset < header.copyOffset[1] + copySize;

    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
    Walk walk = StepThrough(*file);
    EXPECT_EQ(walk.end, kEndOfFile);
    // Nothing invented: what is read is the records as written, in order.
    EXPECT_TRUE(std::includes(model.begin(), model.end(), walk.records.begin(), walk.records.end()));
    size_t lost = model.size() - walk.records.size();
    EXPECT_LE(lost, 1u);
    EXPECT_LE(walk.reportsAt.size(), 1u);
    if (lost == 1) {
      EXPECT_EQ(walk.reportsAt.size(), 1u);
      EXPECT_EQ(file->DamagedPlaces(), 1u);
      uint32_t damaged = static_cast<uint32_t>((offset - header.logStart) / kImageSize);
      EXPECT_EQ(walk.records, [&] {
        std::vector<Record> rest = model;
        rest.erase(rest.begin() + damaged);
        return rest;
      }());
      EXPECT_EQ(walk.reportsAt, std::vector<size_t>{damaged});
    }
    EXPECT_EQ(InKeyOrder(*file), walk.records);
    const FileCondition& condition = file->Condition();
    if (inCopyA || inCopyB) {
      ASSERT_EQ(condition.damage.size(), 1u);
      EXPECT_EQ(condition.damage[0].kind, DamagedPiece::Kind::kHeaderCopy);
      EXPECT_EQ(condition.damage[0].offset, inCopyA ? 0u : header.copyOffset[1]);
      EXPECT_EQ(lost, 0u);
    }
    ASSERT_EQ(file->Close(), kSuccess);

    // A writer is refused where Step Next reports damage, and works on the
    // other copy of a damaged header; either way the open leaves the file as it is.
    Status opened = OpenFile(path, kOpenNormal, file);
    EXPECT_EQ(opened, walk.reportsAt.empty() ? kSuccess : kIoError);
    if (opened == kSuccess) {
      ASSERT_EQ(file->Close(), kSuccess);
    }
    EXPECT_EQ(testing::ReadBytes(path), bytes);
    if (HasFailure()) return;
  }
}

// The case that used to be taken for a torn write and cut away.
TEST_F(DamageTest, ADamagedLastRecordOfACleanlyClosedFileIsDamage) {
  std::string bytes = pristine;
  bytes[ImageOffset(kRecords - 1) + 20] ^= 0x01;
  testing::WriteBytes(path, bytes);
  std::unique_ptr<RecordFile> file;
  EXPECT_EQ(OpenFile(path, kOpenNormal, file), kIoError);
  EXPECT_EQ(OpenFile(path, kOpenAccelerated, file), kIoError);
  ASSERT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
  EXPECT_TRUE(file->Description().closedCleanly);
  Walk walk = StepThrough(*file);
  EXPECT_EQ(walk.records, std::vector<Record>(model.begin(), model.end() - 1));
  EXPECT_EQ(walk.reportsAt, std::vector<size_t>{kRecords - 1});
  ASSERT_EQ(file->Condition().damage.size(), 1u);
  EXPECT_EQ(file->Condition().damage[0].kind, DamagedPiece::Kind::kRecordImages);
  EXPECT_EQ(file->Condition().damage[0].offset, ImageOffset(kRecords - 1));
  EXPECT_EQ(file->Condition().damage[0].length, kImageSize);
  EXPECT_EQ(testing::ReadBytes(path), bytes);
}

TEST_F(DamageTest, BothHeaderCopiesDamagedIsNotARecordManagerFile) {
  const size_t copySize = HeaderCopySize(header.creationSpec.size());
  for (size_t a = 0; a < copySize; a += 7) {
    size_t b = header.copyOffset[1] + (a * 5) % copySize;
    SCOPED_TRACE("bytes " + std::to_string(a) + " and " + std::to_string(b));
    std::string bytes = pristine;
    bytes[a] ^= 0x01;
    bytes[b] ^= 0x80;
    testing::WriteBytes(path, bytes);
    std::unique_ptr<RecordFile> file;
    EXPECT_EQ(OpenFile(path, kOpenReadOnly, file), kNotRecordManagerFile);
    EXPECT_EQ(OpenFile(path, kOpenNormal, file), kNotRecordManagerFile);
  }
}

// The first write after an open rewrites a file one of whose header copies
// is damaged, so that it has two again.
TEST_F(DamageTest, TheFirstWriteMendsADamagedHeaderCopy) {
  for (size_t offset : {size_t{3}, header.copyOffset[1] + 20}) {
    SCOPED_TRACE("byte " + std::to_string(offset));
    MakeFile(kRecords);
    std::string bytes = pristine;
    bytes[offset] ^= 0x04;
    testing::WriteBytes(path, bytes);
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
    EXPECT_EQ(testing::ReadBytes(path), bytes);
    ASSERT_EQ(file->Insert(Numbered(900)), kSuccess);
    ASSERT_EQ(file->Close(), kSuccess);
    model.push_back(Numbered(900));
    ASSERT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
    EXPECT_TRUE(file->Condition().damage.empty());
    EXPECT_TRUE(file->Description().closedCleanly);
    EXPECT_EQ(StepThrough(*file).records, model);
  }
}

TEST_F(DamageTest, TwoDamagedPlacesAreEachReported) {
  std::string bytes = pristine;
  bytes[ImageOffset(5) + 20] ^= 0xFF;
  bytes[ImageOffset(6) + 3] ^= 0xFF;  // next to it: one place
  bytes[ImageOffset(30) + 1] ^= 0xFF;
  testing::WriteBytes(path, bytes);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
  std::vector<int> sequence;  // record numbers, -1 for a report
  std::span<const uint8_t> record;
  for (Status status; (status = file->StepNext(record)) != kEndOfFile && sequence.size() < 100;) {
    sequence.push_back(status == kIoError ? -1 : (record[0] << 8 | record[1]));
  }
  std::vector<int> expected;
  for (int n = 0; n < static_cast<int>(kRecords); ++n) {
    if (n == 5 || n == 30) expected.push_back(-1);
    if (n != 5 && n != 6 && n != 30) expected.push_back(n);
  }
  EXPECT_EQ(sequence, expected);
  EXPECT_EQ(file->DamagedPlaces(), 2u);
  ASSERT_EQ(file->Condition().damage.size(), 2u);
  EXPECT_EQ(file->Condition().damage[0].offset, ImageOffset(5));
  EXPECT_EQ(file->Condition().damage[0].length, 2 * kImageSize);
  EXPECT_EQ(file->Condition().damage[1].offset, ImageOffset(30));
}

TEST_F(DamageTest, AnIntactFileOrATornEndHasNoDamagedPlaces) {
  // Whole, and the last record image cut short in a file whose Close never came.
  for (size_t cut : {size_t{0}, size_t{7}, kImageSize + 7}) {
    SCOPED_TRACE("cut " + std::to_string(cut));
    std::string bytes = cut == 0 ? pristine : testing::AsIfNeverClosed(pristine);
    testing::WriteBytes(path, bytes.substr(0, bytes.size() - cut));
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
    EXPECT_EQ(file->DamagedPlaces(), 0u);
    EXPECT_TRUE(file->Condition().damage.empty());
    EXPECT_EQ(file->Description().closedCleanly, cut == 0);
    EXPECT_EQ(file->Condition().tornEndLength, cut == 0 ? 0 : kImageSize - 7);
    ASSERT_EQ(file->Description().recordCount, cut == 0 ? kRecords : cut == 7 ? kRecords - 1 : kRecords - 2);
  }
}

// A header rewritten with a valid checksum but saying something else: no
// image reads under it, so the whole log is damage, which a writer is
// refused, rather than a torn end that it would cut away.
TEST_F(DamageTest, AHeaderRewrittenWithAnotherLayoutIsDamageNotATornEnd) {
  const std::vector<std::vector<uint8_t>> others = {
      testing::Spec(kRecordLength + 4, 512, 1, {{1, 2, kKeyModifiable, 0}}),                         // record length
      testing::Spec(kRecordLength, 512, 2, {{1, 2, kKeyModifiable, 0}, {3, 2, kKeyDuplicates, 0}}),  // key count
      testing::Spec(kRecordLength, 512, 1, {{1, 2, kKeyModifiable | kKeyDuplicates, 0}}),            // flags
  };
  for (size_t i = 0; i < others.size(); ++i) {
    SCOPED_TRACE("layout " + std::to_string(i));
    std::vector<uint8_t> otherHeader = EncodeFileHeader(others[i]);
    std::string bytes(otherHeader.begin(), otherHeader.end());
    bytes += pristine.substr(header.logStart);
    testing::WriteBytes(path, bytes);
    std::unique_ptr<RecordFile> file;
    EXPECT_EQ(OpenFile(path, kOpenNormal, file), kIoError);
    EXPECT_EQ(OpenFile(path, kOpenAccelerated, file), kIoError);
    EXPECT_EQ(testing::ReadBytes(path), bytes);
    ASSERT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
    EXPECT_EQ(file->DamagedPlaces(), 1u);
    EXPECT_EQ(file->Description().recordCount, 0u);
    ASSERT_FALSE(file->Condition().damage.empty());
    EXPECT_EQ(file->Condition().tornEndLength, 0u);
  }
}

// Only one copy rewritten: the copy the log was written under is used.
TEST_F(DamageTest, OfTwoDisagreeingHeaderCopiesTheOneTheLogFollowsIsUsed) {
  std::vector<uint8_t> other = EncodeFileHeader(NumberSpec());
  std::vector<uint8_t> changed = testing::Spec(kRecordLength, 512, 1, {{1, 2, kKeyModifiable | kKeyDuplicates, 0}});
  std::vector<uint8_t> changedHeader = EncodeFileHeader(changed);
  ASSERT_EQ(changedHeader.size(), other.size());
  for (int copy = 0; copy < 2; ++copy) {
    SCOPED_TRACE("copy " + std::to_string(copy));
    std::string bytes = pristine;
    size_t at = copy == 0 ? 0 : header.copyOffset[1];
    size_t copySize = HeaderCopySize(changed.size());
    bytes.replace(at, copySize, reinterpret_cast<const char*>(changedHeader.data()) + at, copySize);
    testing::WriteBytes(path, bytes);
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
    EXPECT_EQ(StepThrough(*file).records, model);
    EXPECT_EQ(file->Description().segments[0].flags, kKeyModifiable);
    ASSERT_EQ(file->Condition().damage.size(), 1u);
    EXPECT_EQ(file->Condition().damage[0].kind, DamagedPiece::Kind::kHeaderCopy);
    EXPECT_EQ(file->Condition().damage[0].offset, at);
  }
}

// A crafted file whose last image carries the highest id there is: the
// next Insert must not get an id that the next open takes for damage.
TEST_F(DamageTest, AnInsertAfterTheHighestIdSurvivesTheNextOpen) {
  std::string bytes = testing::AsIfNeverClosed(pristine).substr(0, header.logStart);
  std::vector<uint8_t> image(kImageSize);
  const uint32_t ids[] = {0xFFFFFFFD, 0xFFFFFFFF};
  for (uint32_t n = 0; n < 2; ++n) {
    EncodeImage(ImageKind::kInsert, ids[n], Numbered(n), header.imageSeed, image.data());
    bytes.append(reinterpret_cast<const char*>(image.data()), image.size());
  }
  testing::WriteBytes(path, bytes);
  {
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
    for (uint32_t n = 2; n < 5; ++n) ASSERT_EQ(file->Insert(Numbered(n)), kSuccess);
    ASSERT_EQ(file->Close(), kSuccess);
  }
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
  EXPECT_EQ(StepThrough(*file).records, std::vector<Record>(model.begin(), model.begin() + 5));
}

// A file of the layout before the header was kept twice: read as it is,
// as a file not closed cleanly, and rewritten in the current layout by its
// first write.
TEST_F(DamageTest, AFileOfTheEarlierLayoutOpensAndIsRewrittenByItsFirstWrite) {
  std::vector<uint8_t> spec = NumberSpec();
  std::string bytes(reinterpret_cast<const char*>(kEarlierFileMagic), sizeof kEarlierFileMagic);
  bytes += static_cast<char>(spec.size());
  bytes += static_cast<char>(spec.size() >> 8);
  bytes += std::string(2, '\0');
  bytes.append(reinterpret_cast<const char*>(spec.data()), spec.size());
  // The earlier header's checksum: CRC-32C of everything before it.
  uint32_t crc = Crc32c(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(crc >> (8 * i));
  std::vector<uint8_t> image(kImageSize);
  for (uint32_t n = 0; n < 3; ++n) {
    EncodeImage(ImageKind::kInsert, n, Numbered(n), 0, image.data());
    bytes.append(reinterpret_cast<const char*>(image.data()), image.size());
  }
  bytes += std::string(9, '\x1a');  // a torn end, as the earlier engine could leave one
  testing::WriteBytes(path, bytes);

  std::vector<Record> three(model.begin(), model.begin() + 3);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
  EXPECT_FALSE(file->Description().closedCleanly);
  EXPECT_EQ(StepThrough(*file).records, three);
  ASSERT_EQ(file->Close(), kSuccess);
  ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
  ASSERT_EQ(file->Close(), kSuccess);
  EXPECT_EQ(testing::ReadBytes(path), bytes);

  ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
  ASSERT_EQ(file->Insert(Numbered(3)), kSuccess);
  ASSERT_EQ(file->Close(), kSuccess);
  std::string rewritten = testing::ReadBytes(path);
  EXPECT_EQ(rewritten.compare(0, sizeof kFileMagic, reinterpret_cast<const char*>(kFileMagic), sizeof kFileMagic), 0);
  ASSERT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
  EXPECT_TRUE(file->Description().closedCleanly);
  EXPECT_EQ(StepThrough(*file).records, std::vector<Record>(model.begin(), model.begin() + 4));
}

}  // namespace
}  // namespace recordmanager
