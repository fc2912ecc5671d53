// Records inserted in this session in normal mode are read where their
// images were stored, in a shared mapping of the file; accelerated mode keeps
// them in memory. Either way, changing one must never change the file
// behind the log's back; records must stay readable after the writer has
// moved on to later windows, and after a rewrite of the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "recordmanager/env.h"
#include "recordmanager/file_format.h"
#include "recordmanager/log_reader.h"
#include "recordmanager/log_writer.h"
#include "recordmanager/record_manager.h"
#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

using Record = std::vector<uint8_t>;

constexpr uint16_t kLength = 24;

// Keyed by a modifiable 6-byte name, so Update may change anything.
std::vector<uint8_t> NameSpec() { return testing::Spec(kLength, 512, 1, {{1, 6, kKeyModifiable, 0}}); }

Record Named(int n, uint8_t fill) {
  Record record(kLength, fill);
  std::string name = std::to_string(100000 + n);
  std::copy(name.begin(), name.end(), record.begin());
  return record;
}

std::span<const uint8_t> KeyOf(const Record& record) { return std::span<const uint8_t>(record.data(), 6); }

struct LoggedImage {
  ImageKind kind;
  uint32_t id;
  Record record;
};

// Every intact image in the file, in order, and whether anything else lay
// between them.
std::vector<LoggedImage> LoggedImages(const std::string& path, bool& damaged) {
  std::string bytes = testing::ReadBytes(path);
  std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  FileHeader header;
  damaged = true;
  if (!DecodeFileHeader(file, header)) return {};
  struct Collector : LogVisitor {
    void OnImage(const Image& image, size_t) override {
      images.push_back({image.kind, image.recordId, Record(image.record, image.record + kLength)});
    }
    void OnDamage(size_t, size_t) override { damage = true; }
    std::vector<LoggedImage> images;
    bool damage = false;
  } collector;
  LogSummary summary = ReadLog(file.subspan(header.logStart), kLength, header.imageSeed, collector);
  damaged = collector.damage || summary.damaged || summary.tornEnd;
  return collector.images;
}

// The records a read-only open sees by Step Next, failing on any damage.
std::vector<Record> StepThrough(const std::string& path) {
  std::unique_ptr<RecordFile> file;
  EXPECT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
  std::vector<Record> records;
  std::span<const uint8_t> record;
  Status status;
  while (file && (status = file->StepNext(record)) == kSuccess) records.emplace_back(record.begin(), record.end());
  EXPECT_EQ(status, kEndOfFile);
  return records;
}

// Every record by its key, within the open.
void ExpectRecords(RecordFile& file, const std::vector<Record>& expected) {
  std::span<const uint8_t> record;
  for (const Record& want : expected) {
    ASSERT_EQ(file.GetEqual(0, KeyOf(want), record), kSuccess);
    ASSERT_EQ(Record(record.begin(), record.end()), want);
  }
}

// Inserts `count` records, reading every one back by its key after each
// `checkEvery` inserts, then updates every `updateEvery`th: what the open
// file holds by then, every record of it checked once more.
void InsertCheckAndUpdate(RecordFile& file, int count, int checkEvery, int updateEvery, std::vector<Record>& expected) {
  for (int n = 0; n < count; ++n) {
    ASSERT_EQ(file.Insert(Named(n, static_cast<uint8_t>('a' + n % 26))), kSuccess);
    expected.push_back(Named(n, static_cast<uint8_t>('a' + n % 26)));
    if (n % checkEvery == checkEvery - 1) {
      ASSERT_NO_FATAL_FAILURE(ExpectRecords(file, expected));
    }
  }
  std::span<const uint8_t> found;
  for (int n = 0; n < count; n += updateEvery) {
    ASSERT_EQ(file.GetEqual(0, KeyOf(expected[static_cast<size_t>(n)]), found), kSuccess);
    ASSERT_EQ(file.Update(Named(n, '#')), kSuccess);
    expected[static_cast<size_t>(n)] = Named(n, '#');
  }
  ASSERT_NO_FATAL_FAILURE(ExpectRecords(file, expected));
}

// The closed file holds `expected` in physical order, and nothing damaged.
void ExpectFileHolds(const std::string& path, const std::vector<Record>& expected) {
  EXPECT_EQ(StepThrough(path), expected);
  bool damaged = true;
  LoggedImages(path, damaged);
  EXPECT_FALSE(damaged);
}

using testing::InodeOf;
using testing::MappingsOf;

// Maps the first `allowed` windows asked for, and refuses the rest.
class MapsUntilEnv : public ForwardingEnv {
 public:
  explicit MapsUntilEnv(int allowed) : ForwardingEnv(testing::PosixEnv()), allowed_(allowed) {}
  int MapShared(int fd, uint64_t offset, size_t length, uint8_t*& address) override {
    if (++maps_ > allowed_) return ENOMEM;
    return ForwardingEnv::MapShared(fd, offset, length, address);
  }

  int maps() const { return maps_; }

 private:
  int allowed_;
  int maps_ = 0;
};

class SharedWindowTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    path = directory / "WINDOW.BTR";
    ASSERT_EQ(CreateFile(path, NameSpec(), false), kSuccess);
  }
  void TearDown() override { SetEnv(nullptr); }

  // Reservations of `first` bytes, doubling up to `limit`.
  static OpenOptions Growing(uint64_t first, uint64_t limit) {
    OpenOptions options;
    options.firstReservation = first;
    options.reservationLimit = limit;
    return options;
  }

  testing::TempDirectory directory;
  std::string path;
};

TEST_P(SharedWindowTest, UpdatingARecordInsertedThisSessionLeavesItsInsertImageIntact) {
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(path, GetParam(), file), kSuccess);
  std::vector<Record> expected;
  for (int n = 0; n < 40; ++n) {
    ASSERT_EQ(file->Insert(Named(n, 'a')), kSuccess);
    expected.push_back(Named(n, 'a'));
  }
  // Twice for some, so a record moved off the window is changed again.
  std::span<const uint8_t> found;
  for (int n : {3, 17, 39, 3}) {
    ASSERT_EQ(file->GetEqual(0, KeyOf(Named(n, 0)), found), kSuccess);
    uint8_t fill = expected[static_cast<size_t>(n)][6] == 'a' ? 'b' : 'c';
    ASSERT_EQ(file->Update(Named(n, fill)), kSuccess);
    expected[static_cast<size_t>(n)] = Named(n, fill);
  }
  ASSERT_NO_FATAL_FAILURE(ExpectRecords(*file, expected));
  ASSERT_EQ(file->Close(), kSuccess);

  bool damaged = true;
  std::vector<LoggedImage> images = LoggedImages(path, damaged);
  EXPECT_FALSE(damaged);
  ASSERT_EQ(images.size(), 44u);
  for (uint32_t n = 0; n < 40; ++n) {
    EXPECT_EQ(images[n].kind, ImageKind::kInsert);
    EXPECT_EQ(images[n].id, n);
    EXPECT_EQ(images[n].record, Named(static_cast<int>(n), 'a')) << "insert image of record " << n;
  }
  const std::vector<std::pair<uint32_t, uint8_t>> updates = {{3, 'b'}, {17, 'b'}, {39, 'b'}, {3, 'c'}};
  for (size_t i = 0; i < updates.size(); ++i) {
    EXPECT_EQ(images[40 + i].kind, ImageKind::kUpdate);
    EXPECT_EQ(images[40 + i].id, updates[i].first);
    EXPECT_EQ(images[40 + i].record, Named(static_cast<int>(updates[i].first), updates[i].second));
  }
  EXPECT_EQ(StepThrough(path), expected);
}

TEST_P(SharedWindowTest, RecordsStayReadableAfterTheWriterMovedOnToLaterWindows) {
  // A window of a page or two at a time: hundreds of windows for this run.
  MapsUntilEnv env(1 << 30);
  SetEnv(&env);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(path, GetParam(), file, Growing(4096, 8192)), kSuccess);
  std::vector<Record> expected;
  ASSERT_NO_FATAL_FAILURE(InsertCheckAndUpdate(*file, 6000, 1500, 7, expected));
  ASSERT_EQ(file->Close(), kSuccess);
  SetEnv(nullptr);
  // Accelerated mode gathers its images instead of storing them in windows.
  if (GetParam() == kOpenNormal) {
    EXPECT_GT(env.maps(), 20);
  }
  ExpectFileHolds(path, expected);
}

// Mapping refused after some windows: the records in those stay where they
// are, later ones go out by writes and are kept in memory.
TEST_P(SharedWindowTest, RecordsInWindowsSurviveAFallBackToWrites) {
  MapsUntilEnv env(3);
  SetEnv(&env);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(path, GetParam(), file, Growing(4096, 4096)), kSuccess);
  std::vector<Record> expected;
  for (int n = 0; n < 1000; ++n) {
    ASSERT_EQ(file->Insert(Named(n, 'k')), kSuccess);
    expected.push_back(Named(n, 'k'));
  }
  // Three windows, then the refusal, never asked again.
  EXPECT_EQ(env.maps(), 4);
  std::span<const uint8_t> found;
  for (int n : {0, 50, 999}) {
    ASSERT_EQ(file->GetEqual(0, KeyOf(expected[static_cast<size_t>(n)]), found), kSuccess);
    ASSERT_EQ(file->Update(Named(n, 'u')), kSuccess);
    expected[static_cast<size_t>(n)] = Named(n, 'u');
  }
  ASSERT_NO_FATAL_FAILURE(ExpectRecords(*file, expected));
  ASSERT_EQ(file->Close(), kSuccess);
  SetEnv(nullptr);
  EXPECT_EQ(StepThrough(path), expected);
  bool damaged = true;
  LoggedImages(path, damaged);
  EXPECT_FALSE(damaged);
}

INSTANTIATE_TEST_SUITE_P(Modes, SharedWindowTest, ::testing::Values(kOpenNormal, kOpenAccelerated),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == kOpenNormal ? "Normal" : "Accelerated");
                         });

}  // namespace
}  // namespace recordmanager
