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
  void TearDown() override {
    SetEnv(nullptr);
    ResetReservationChunks();
    ResetBackgroundSyncStep();
    ResetLargePagesFrom();
  }

  // Grows the file by `count` records through `env`, in the mode of the
  // test: the closed file holds every record.
  void GrowFileThrough(Env& env, int count, int checkEvery) {
    SetEnv(&env);
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, GetParam(), file), kSuccess);
    std::vector<Record> expected;
    ASSERT_NO_FATAL_FAILURE(InsertCheckAndUpdate(*file, count, checkEvery, 997, expected));
    ASSERT_EQ(file->Close(), kSuccess);
    SetEnv(nullptr);
    ExpectFileHolds(path, expected);
  }

  // To several megabytes.
  void GrowLargeFileThrough(Env& env) { GrowFileThrough(env, 200000, 50000); }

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
  ASSERT_EQ(images.size(), 45u);
  EXPECT_EQ(images[44].kind, ImageKind::kClosing);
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
  SetReservationChunksForTesting(4096, 8192);
  MapsUntilEnv env(1 << 30);
  SetEnv(&env);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(path, GetParam(), file), kSuccess);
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

TEST_P(SharedWindowTest, ARewriteMidSessionPacksRecordsStoredInWindows) {
  SetReservationChunksForTesting(4096, 16384);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(path, GetParam(), file), kSuccess);
  std::vector<Record> expected;
  for (int n = 0; n < 300; ++n) {
    ASSERT_EQ(file->Insert(Named(n, 'a')), kSuccess);
    expected.push_back(Named(n, 'a'));
  }
  uint64_t before = InodeOf(path);
  // Enough replaced images to make the open rewrite the file.
  std::span<const uint8_t> found;
  for (int round = 0; round < 40 && InodeOf(path) == before; ++round) {
    for (int n = round % 2; n < 300; n += 2) {
      ASSERT_EQ(file->GetEqual(0, KeyOf(expected[static_cast<size_t>(n)]), found), kSuccess);
      uint8_t fill = static_cast<uint8_t>('A' + round);
      ASSERT_EQ(file->Update(Named(n, fill)), kSuccess);
      expected[static_cast<size_t>(n)] = Named(n, fill);
    }
  }
  ASSERT_NE(InodeOf(path), before) << "the file was never rewritten";
  // The replaced file is let go: no window of it is kept.
  for (const std::string& line : MappingsOf(path)) EXPECT_EQ(line.find("(deleted)"), std::string::npos) << line;
  ASSERT_NO_FATAL_FAILURE(ExpectRecords(*file, expected));
  for (int n = 300; n < 320; ++n) {
    ASSERT_EQ(file->Insert(Named(n, 'z')), kSuccess);
    expected.push_back(Named(n, 'z'));
  }
  ASSERT_EQ(file->GetEqual(0, KeyOf(expected[305]), found), kSuccess);
  ASSERT_EQ(file->Update(Named(305, 'y')), kSuccess);
  expected[305] = Named(305, 'y');
  ASSERT_NO_FATAL_FAILURE(ExpectRecords(*file, expected));
  ASSERT_EQ(file->Close(), kSuccess);
  EXPECT_EQ(StepThrough(path), expected);
  bool damaged = true;
  LoggedImages(path, damaged);
  EXPECT_FALSE(damaged);
}

// Mapping refused after some windows: the records in those stay where they
// are, later ones go out by writes and are kept in memory.
TEST_P(SharedWindowTest, RecordsInWindowsSurviveAFallBackToWrites) {
  SetReservationChunksForTesting(4096, 4096);
  MapsUntilEnv env(3);
  SetEnv(&env);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(path, GetParam(), file), kSuccess);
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

// Watches the pages the writer takes out of the page tables: each release
// must lie inside one window of the file and start on a page boundary (a
// release anywhere else would drop the pages of other memory). It can
// also refuse every release, as a kernel without the call would.
class ReleaseWatchEnv : public ForwardingEnv {
 public:
  explicit ReleaseWatchEnv(int releaseError) : ForwardingEnv(testing::PosixEnv()), releaseError_(releaseError) {}
  int MapShared(int fd, uint64_t offset, size_t length, uint8_t*& address) override {
    int error = ForwardingEnv::MapShared(fd, offset, length, address);
    if (error == 0) windows_.push_back({address, length});
    return error;
  }
  int ReleasePages(uint8_t* address, size_t length) override {
    ++releases;
    const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(address) % pageSize, 0u);
    bool inside = false;
    for (const Window& window : windows_) {
      inside = inside || (address >= window.address && address + length <= window.address + window.length);
    }
    EXPECT_TRUE(inside) << "released " << length << " bytes outside every window";
    return releaseError_ != 0 ? releaseError_ : ForwardingEnv::ReleasePages(address, length);
  }
  int releases = 0;

 private:
  struct Window {
    uint8_t* address;
    size_t length;
  };
  int releaseError_;
  std::vector<Window> windows_;
};

TEST_P(SharedWindowTest, RecordsStayReadableAfterTheirPagesLeaveThePageTables) {
  for (int releaseError : {0, EINVAL, ENOMEM}) {
    SCOPED_TRACE("release errno " + std::to_string(releaseError));
    std::filesystem::remove(path);
    ASSERT_EQ(CreateFile(path, NameSpec(), false), kSuccess);
    ReleaseWatchEnv env(releaseError);
    SetEnv(&env);
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, GetParam(), file), kSuccess);
    std::vector<Record> expected;
    // Windows of up to megabytes: pages are released while the writer is
    // still in their window, not only when it moves on.
    ASSERT_NO_FATAL_FAILURE(InsertCheckAndUpdate(*file, 40000, 10000, 997, expected));
    ASSERT_EQ(file->Close(), kSuccess);
    SetEnv(nullptr);
    // A refusal is not asked again.
    if (GetParam() == kOpenNormal) {
      if (releaseError == 0) {
        EXPECT_GT(env.releases, 5);
      } else {
        EXPECT_EQ(env.releases, 1);
      }
    }
    ExpectFileHolds(path, expected);
  }
}

// Watches how a file grows: every reservation, zero fill and range brought
// into the page cache (which the real Env then brings in on its threads
// while the stores go on), with the file's size when it was asked for; the
// file's size at every background sync started (started at once and never
// run, so that only the log's growth spaces them); and where in the file
// each release of pages ends.
class GrowthWatchEnv : public ForwardingEnv {
 public:
  struct Call {
    uint64_t offset;
    uint64_t length;
    uint64_t fileSize;
  };

  GrowthWatchEnv() : ForwardingEnv(testing::PosixEnv()) {}
  int MapShared(int fd, uint64_t offset, size_t length, uint8_t*& address) override {
    const int error = ForwardingEnv::MapShared(fd, offset, length, address);
    if (error == 0) windows_.push_back({address, length, offset});
    return error;
  }
  int ReleasePages(uint8_t* address, size_t length) override {
    for (const Window& window : windows_) {
      if (address >= window.address && address + length <= window.address + window.length) {
        const uint64_t start = window.offset + static_cast<uint64_t>(address - window.address);
        releases.push_back({start, length, 0});
      }
    }
    return ForwardingEnv::ReleasePages(address, length);
  }
  int Reserve(int fd, uint64_t offset, uint64_t length) override {
    reserves.push_back({offset, length, SizeOf(fd)});
    return ForwardingEnv::Reserve(fd, offset, length);
  }
  int FillZeros(int fd, uint64_t offset, uint64_t length) override {
    fills.push_back({offset, length, SizeOf(fd)});
    return ForwardingEnv::FillZeros(fd, offset, length);
  }
  void StartPopulating(int fd, uint64_t offset, uint64_t length) override {
    populated.push_back({offset, length, SizeOf(fd)});
    ForwardingEnv::StartPopulating(fd, offset, length);
  }
  int StartBackgroundSync(int fd) override {
    syncsAt.push_back(SizeOf(fd));
    return 0;
  }

  std::vector<Call> reserves;
  std::vector<Call> fills;
  std::vector<Call> populated;
  std::vector<Call> releases;  // in file offsets
  std::vector<uint64_t> syncsAt;

 private:
  struct Window {
    uint8_t* address;
    size_t length;
    uint64_t offset;
  };
  std::vector<Window> windows_;

  uint64_t SizeOf(int fd) {
    uint64_t size = 0;
    EXPECT_EQ(ForwardingEnv::FileSize(fd, size), 0);
    return size;
  }
};

TEST_P(SharedWindowTest, ALargeFileGrowsAndFillsInWhole2MbPages) {
  constexpr uint64_t kLargePage = 2 << 20;
  constexpr uint64_t kLargeFrom = 1 << 20;
  constexpr uint64_t kSyncStep = 64 << 10;
  SetLargePagesFromForTesting(kLargeFrom);
  SetBackgroundSyncStepForTesting(kSyncStep);
  SetReservationChunksForTesting(64 << 10, 256 << 10);
  GrowthWatchEnv env;
  ASSERT_NO_FATAL_FAILURE(GrowLargeFileThrough(env));
  // Accelerated mode gathers its images instead of storing them in windows.
  if (GetParam() != kOpenNormal) return;

  const uint64_t size = std::filesystem::file_size(path);
  ASSERT_GT(size, kLargeFrom + 3 * kLargePage);
  for (const GrowthWatchEnv::Call& reserve : env.reserves) {
    if (reserve.offset < kLargeFrom) continue;
    EXPECT_EQ((reserve.offset + reserve.length) % kLargePage, 0u) << "reserved to " << reserve.offset + reserve.length;
  }
  for (const GrowthWatchEnv::Call& fill : env.fills) {
    if (fill.fileSize < kLargeFrom) continue;
    const uint64_t end = fill.offset + fill.length;
    // Up to a page boundary, or to the end of what the file had reserved.
    EXPECT_TRUE(end % kLargePage == 0 || end == fill.fileSize) << "zeros to " << end << " of " << fill.fileSize;
    if (fill.offset % kLargePage != 0) continue;
    EXPECT_TRUE(fill.length == kLargePage || end == fill.fileSize) << "zeros from " << fill.offset;
  }
  // What the zeros leave is brought in from one 2 MB boundary to another.
  int wholePages = 0;
  for (const GrowthWatchEnv::Call& range : env.populated) {
    if (range.offset % kLargePage != 0 || (range.offset + range.length) % kLargePage != 0) continue;
    wholePages += static_cast<int>(range.length / kLargePage);
  }
  EXPECT_GE(wholePages, 2);
  // Pages go out of the page tables in whole 2 MB pages.
  int largeReleases = 0;
  for (const GrowthWatchEnv::Call& release : env.releases) {
    if (release.offset < kLargeFrom + kLargePage) continue;
    ++largeReleases;
    EXPECT_EQ((release.offset + release.length) % kLargePage, 0u) << "released to " << release.offset + release.length;
  }
  EXPECT_GE(largeReleases, 1);
  // Syncs four steps apart once the file is large: the log grew by about
  // size - kLargeFrom since, give or take the reservation that crossed it.
  int largeSyncs = 0;
  for (uint64_t at : env.syncsAt) largeSyncs += at >= kLargeFrom ? 1 : 0;
  const uint64_t largeStep = 4 * kSyncStep;
  EXPECT_GE(largeSyncs, static_cast<int>((size - kLargeFrom - kLargePage) / largeStep) - 1);
  EXPECT_LE(largeSyncs, static_cast<int>((size - kLargeFrom + kLargePage) / largeStep) + 1);
}

// The log starts just past the header; its reservations and zeros must not
// follow it off every boundary, or the page cache holds the file in 4 KB
// pages only.
TEST_P(SharedWindowTest, ASmallFileGrowsAndFillsOnBoundariesOfItsFirstChunk) {
  constexpr uint64_t kFirstChunk = 64 << 10;
  SetReservationChunksForTesting(kFirstChunk, 1 << 20);
  GrowthWatchEnv env;
  ASSERT_NO_FATAL_FAILURE(GrowFileThrough(env, 60000, 20000));
  if (GetParam() != kOpenNormal) return;

  ASSERT_GE(env.reserves.size(), 4u);
  EXPECT_NE(env.reserves.front().offset % kFirstChunk, 0u) << "the log should start off a boundary";
  uint64_t grown = 0;
  for (const GrowthWatchEnv::Call& reserve : env.reserves) {
    EXPECT_EQ((reserve.offset + reserve.length) % kFirstChunk, 0u) << "reserved to " << reserve.offset + reserve.length;
    grown = std::max(grown, reserve.offset + reserve.length);
  }
  ASSERT_GE(env.fills.size(), 4u);
  for (const GrowthWatchEnv::Call& fill : env.fills) {
    const uint64_t end = fill.offset + fill.length;
    EXPECT_TRUE(end % kFirstChunk == 0 || end == fill.fileSize) << "zeros to " << end << " of " << fill.fileSize;
  }
  // Rounding must not make the reservations run far ahead of the log.
  EXPECT_LE(grown, std::filesystem::file_size(path) + (1 << 20));
}

// The appends fill zeros only into the reservation that made the file
// large; every later one is made while the stores are still a chunk short
// of it, and brought in whole, without a write, before they get there.
// The records stored meanwhile all stand in the file.
TEST_P(SharedWindowTest, ALargeFileReservesAheadOfItsStoresAndBringsEachReservationInWhole) {
  constexpr uint64_t kLargeFrom = 1 << 20;
  SetLargePagesFromForTesting(kLargeFrom);
  SetBackgroundSyncStepForTesting(64 << 10);
  SetReservationChunksForTesting(256 << 10, 256 << 10);
  GrowthWatchEnv env;
  ASSERT_NO_FATAL_FAILURE(GrowLargeFileThrough(env));
  if (GetParam() != kOpenNormal) return;

  std::vector<GrowthWatchEnv::Call> large;
  for (const GrowthWatchEnv::Call& reserve : env.reserves) {
    if (reserve.offset >= kLargeFrom) large.push_back(reserve);
  }
  ASSERT_GE(large.size(), 3u);
  const uint64_t firstLargeEnd = large.front().offset + large.front().length;
  for (const GrowthWatchEnv::Call& zeros : env.fills) {
    EXPECT_LE(zeros.offset + zeros.length, firstLargeEnd) << "zeros from " << zeros.offset;
  }
  for (size_t r = 1; r < large.size(); ++r) {
    const GrowthWatchEnv::Call& reserve = large[r];
    const auto whole = [&](const GrowthWatchEnv::Call& range) {
      return range.offset == reserve.offset && range.length == reserve.length;
    };
    EXPECT_TRUE(std::any_of(env.populated.begin(), env.populated.end(), whole))
        << "reserved from " << reserve.offset << " and not brought in whole";
  }
}

// Counts the reservations asked for at each offset, and refuses with a
// full disk's error those `refuse(offset, length, timesAsked)` picks.
class RefusesReservesEnv : public GrowthWatchEnv {
 public:
  using Rule = std::function<bool(uint64_t offset, uint64_t length, int timesAsked)>;
  explicit RefusesReservesEnv(Rule refuse) : refuse_(std::move(refuse)) {}
  int Reserve(int fd, uint64_t offset, uint64_t length) override {
    if (refuse_(offset, length, ++asked[offset])) return ENOSPC;
    return GrowthWatchEnv::Reserve(fd, offset, length);
  }
  std::map<uint64_t, int> asked;

 private:
  Rule refuse_;
};

// A reservation refused ahead of the stores is asked for again only when
// they need the space, and then once; it is then filled from its start, as
// it was before reservations were made ahead. The records all stand.
TEST_P(SharedWindowTest, AReservationRefusedAheadIsMadeWhenTheStoresNeedIt) {
  constexpr uint64_t kLargeFrom = 1 << 20;
  SetLargePagesFromForTesting(kLargeFrom);
  SetReservationChunksForTesting(256 << 10, 256 << 10);
  // The first reservation asked for at each place past kLargeFrom.
  RefusesReservesEnv env(
      [](uint64_t offset, uint64_t, int timesAsked) { return offset >= kLargeFrom && timesAsked == 1; });
  ASSERT_NO_FATAL_FAILURE(GrowLargeFileThrough(env));
  if (GetParam() != kOpenNormal) return;

  int refused = 0;
  for (const auto& [at, times] : env.asked) {
    const uint64_t offset = at;
    if (offset < kLargeFrom) continue;
    ++refused;
    EXPECT_EQ(times, 2) << "reserved at " << offset;
    const auto filledFromHere = [offset](const GrowthWatchEnv::Call& zeros) { return zeros.offset == offset; };
    EXPECT_TRUE(std::any_of(env.fills.begin(), env.fills.end(), filledFromHere)) << "reserved at " << offset;
  }
  EXPECT_GE(refused, 3);
}

// With less room left than a reservation, the appends reserve an image at
// a time; the refused reservation ahead is not asked for again by each.
TEST_P(SharedWindowTest, ANearlyFullDiskIsNotAskedAheadAgainByEachAppend) {
  constexpr uint64_t kLargeFrom = 1 << 20;
  SetLargePagesFromForTesting(kLargeFrom);
  SetReservationChunksForTesting(256 << 10, 256 << 10);
  GrowthWatchEnv roomy;
  ASSERT_NO_FATAL_FAILURE(GrowLargeFileThrough(roomy));
  const uint64_t size = std::filesystem::file_size(path);
  std::filesystem::remove(path);
  ASSERT_EQ(CreateFile(path, NameSpec(), false), kSuccess);

  const uint64_t capacity = size + (64 << 10);
  RefusesReservesEnv nearlyFull(
      [capacity](uint64_t offset, uint64_t length, int) { return offset + length > capacity; });
  ASSERT_NO_FATAL_FAILURE(GrowLargeFileThrough(nearlyFull));
  if (GetParam() != kOpenNormal) return;

  int imageAtATime = 0;
  int askedThrice = 0;
  for (const auto& [offset, times] : nearlyFull.asked) {
    if (offset < kLargeFrom) continue;
    imageAtATime += times >= 2 ? 1 : 0;
    askedThrice += times >= 3 ? 1 : 0;
  }
  EXPECT_GE(imageAtATime, 100);
  EXPECT_LE(askedThrice, 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, SharedWindowTest, ::testing::Values(kOpenNormal, kOpenAccelerated),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == kOpenNormal ? "Normal" : "Accelerated");
                         });

}  // namespace
}  // namespace recordmanager
