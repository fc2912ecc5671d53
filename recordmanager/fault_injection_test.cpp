// Writes, reservations, syncs and renames that fail the way a full or
// broken disk fails them: the request reports 18 or 2, the file keeps
// exactly what it had before that request, and the open file goes on
// working.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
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

// kOwnership: handing the old file's owner and permissions to its rewrite.
enum class Call { kWrite, kSync, kRename, kOwnership };

const char* CallName(Call call) {
  switch (call) {
    case Call::kWrite:
      return "write";
    case Call::kSync:
      return "sync";
    case Call::kRename:
      return "rename";
    case Call::kOwnership:
      return "ownership";
  }
  return "?";
}

using testing::PosixEnv;

// Fails the Nth call of one kind, once; writes and reservations count as
// one kind. A failing write first writes half of its bytes, as a write cut
// short by a full disk does, and a failing reservation grows the file by
// half of what was asked.
class FaultyEnv : public ForwardingEnv {
 public:
  FaultyEnv(Call call, int nth, int error) : ForwardingEnv(PosixEnv()), call_(call), nth_(nth), error_(error) {}

  bool fired() const { return fired_; }

  int WriteAt(int fd, const uint8_t* data, size_t length, uint64_t offset) override {
    if (Fire(Call::kWrite)) {
      ForwardingEnv::WriteAt(fd, data, length / 2, offset);
      return error_;
    }
    return ForwardingEnv::WriteAt(fd, data, length, offset);
  }
  int Reserve(int fd, uint64_t offset, uint64_t length) override {
    if (Fire(Call::kWrite)) {
      if (length / 2 > 0) ForwardingEnv::Reserve(fd, offset, length / 2);
      return error_;
    }
    return ForwardingEnv::Reserve(fd, offset, length);
  }
  int Sync(int fd) override { return Fire(Call::kSync) ? error_ : ForwardingEnv::Sync(fd); }
  int Rename(const std::string& from, const std::string& to) override {
    return Fire(Call::kRename) ? error_ : ForwardingEnv::Rename(from, to);
  }
  int SetOwnership(int fd, const FileOwnership& ownership) override {
    return Fire(Call::kOwnership) ? error_ : ForwardingEnv::SetOwnership(fd, ownership);
  }

 private:
  bool Fire(Call call) {
    if (call != call_ || fired_) return false;
    if (++count_ < nth_) return false;
    fired_ = true;
    return true;
  }

  Call call_;
  int nth_;
  int error_;
  int count_ = 0;
  bool fired_ = false;
};

Record Named(int n, char fill) {
  Record record(16, static_cast<uint8_t>(fill));
  std::string name = std::to_string(1000 + n);
  std::copy(name.begin(), name.end(), record.begin());
  return record;
}

// True when the file ends where its last intact image ends: nothing
// reserved and nothing torn is left after it.
bool LogEndsAtFileEnd(const std::string& path) {
  std::string bytes = testing::ReadBytes(path);
  std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  FileHeader header;
  if (!DecodeFileHeader(file, header)) return false;
  struct : LogVisitor {
    void OnImage(const Image&, size_t) override {}
    void OnDamage(size_t, size_t) override {}
  } ignore;
  LogSummary summary = ReadLog(file.subspan(header.logStart), 16, header.imageSeed, ignore);
  return !summary.tornEnd && !summary.damaged;
}

std::vector<Record> Physical(const std::string& path) {
  std::unique_ptr<RecordFile> file;
  EXPECT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
  std::vector<Record> records;
  std::span<const uint8_t> record;
  Status status;
  while (file && (status = file->StepNext(record)) == kSuccess) records.emplace_back(record.begin(), record.end());
  return records;
}

class FaultInjectionTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeFile(); }

  void MakeFile() {
    directory = std::make_unique<testing::TempDirectory>();
    path = *directory / "FAULTS.BTR";
    model.clear();
    ASSERT_EQ(CreateFile(path, testing::Spec(16, 512, 1, {{1, 4, kKeyModifiable, 0}}), false), kSuccess);
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
    for (int n = 0; n < 20; ++n) {
      ASSERT_EQ(file->Insert(Named(n, 'a')), kSuccess);
      model.push_back(Named(n, 'a'));
    }
    ASSERT_EQ(file->Close(), kSuccess);
  }

  void TearDown() override { SetEnv(nullptr); }

  // Inserts and updates under `env`; each request that succeeds goes into
  // the model, and the failing one must report `failure`. Returns how many
  // requests failed.
  int RunSession(FaultyEnv& env, Status failure, const OpenOptions& options) {
    SetEnv(&env);
    int failed = 0;
    std::unique_ptr<RecordFile> file;
    Status opened = OpenFile(path, kOpenNormal, file, options);
    if (opened != kSuccess) {
      EXPECT_TRUE(env.fired());
      EXPECT_EQ(opened, failure);
      return failed;
    }
    std::span<const uint8_t> found;
    for (int n = 20; n < 45; ++n) {
      bool fired = env.fired();
      uint64_t sizeBefore = std::filesystem::file_size(path);
      Status status = file->Insert(Named(n, 'b'));
      if (status == kSuccess) {
        model.push_back(Named(n, 'b'));
      } else {
        ++failed;
        EXPECT_FALSE(fired);
        EXPECT_EQ(status, failure);
        EXPECT_EQ(std::filesystem::file_size(path), sizeBefore);
        // Nothing of it is left in memory either.
        EXPECT_EQ(file->Description().recordCount, model.size());
        EXPECT_EQ(file->GetEqual(0, std::span<const uint8_t>(Named(n, 'b').data(), 4), found), kKeyNotFound);
      }
      for (int u = 0; u < 2; ++u) {
        size_t target = (static_cast<size_t>(n) * 7 + static_cast<size_t>(u) * 3) % model.size();
        EXPECT_EQ(file->GetEqual(0, std::span<const uint8_t>(model[target].data(), 4), found), kSuccess);
        if (found.empty()) return failed;
        Record changed = model[target];
        changed[10] = static_cast<uint8_t>('A' + (n + u) % 26);
        fired = env.fired();
        sizeBefore = std::filesystem::file_size(path);
        status = file->Update(changed);
        if (status == kSuccess) {
          model[target] = changed;
        } else {
          ++failed;
          EXPECT_FALSE(fired);
          EXPECT_EQ(status, failure);
          EXPECT_EQ(std::filesystem::file_size(path), sizeBefore);
          EXPECT_EQ(file->GetEqual(0, std::span<const uint8_t>(model[target].data(), 4), found), kSuccess);
          EXPECT_EQ(Record(found.begin(), found.end()), model[target]);
        }
      }
    }
    // Close may meet the fault too (its sync, or a rewrite of the file);
    // neither may cost a record.
    file->Close();
    SetEnv(nullptr);
    return failed;
  }

  std::unique_ptr<testing::TempDirectory> directory;
  std::string path;
  std::vector<Record> model;
};

// A session makes 25 inserts and 50 updates, then Close rewrites the file.
constexpr int kSessionRequests = 75;

TEST_F(FaultInjectionTest, FailedRequestsLeaveTheFileAsBefore) {
  struct Case {
    Call call;
    int limit;
  };
  // Reservations of exactly one image each, so that every request meets
  // one; then small doubling ones, where a reservation refused for lack
  // of space is tried again at the size the image needs.
  struct Chunks {
    uint64_t first;
    uint64_t limit;
  };
  for (Chunks chunks : {Chunks{0, 0}, Chunks{64, 256}}) {
    bool reservationPerRequest = chunks.first == 0;
    OpenOptions options;
    options.firstReservation = chunks.first;
    options.reservationLimit = chunks.limit;
    for (Case c : {Case{Call::kWrite, 80}, Case{Call::kSync, 3}, Case{Call::kRename, 2}, Case{Call::kOwnership, 2}}) {
      for (int error : {ENOSPC, EIO}) {
        Status failure = error == ENOSPC ? kDiskFull : kIoError;
        for (int nth = 1; nth <= c.limit; ++nth) {
          SCOPED_TRACE(std::string(CallName(c.call)) + " " + std::to_string(nth) + " errno " + std::to_string(error) +
                       " chunks " + std::to_string(chunks.first) + ".." + std::to_string(chunks.limit));
          MakeFile();
          FaultyEnv env(c.call, nth, error);
          int failed = RunSession(env, failure, options);
          EXPECT_LE(failed, 1);
          if (c.call == Call::kWrite && reservationPerRequest && nth <= kSessionRequests) {
            EXPECT_EQ(failed, 1);
          }
          EXPECT_EQ(Physical(path), model);
          EXPECT_TRUE(LogEndsAtFileEnd(path));
          // And it is a file one can go on writing to.
          std::unique_ptr<RecordFile> file;
          ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
          EXPECT_EQ(file->Description().recordCount, model.size());
          if (HasFailure()) return;
        }
      }
    }
  }
}

// A disk that can hold a few more images but not a whole chunk of
// reservation, and one that can hold none.
class NearlyFullEnv : public ForwardingEnv {
 public:
  explicit NearlyFullEnv(uint64_t room) : ForwardingEnv(PosixEnv()), room_(room) {}
  int Reserve(int fd, uint64_t offset, uint64_t length) override {
    if (length > room_) return ENOSPC;
    room_ -= length;
    return ForwardingEnv::Reserve(fd, offset, length);
  }

 private:
  uint64_t room_;
};

TEST_F(FaultInjectionTest, ANearlyFullDiskTakesWhatStillFits) {
  const size_t imageSize = ImageSize(16);
  for (int fits : {0, 1, 5}) {
    {
      SCOPED_TRACE(std::to_string(fits) + " images fit");
      MakeFile();
      NearlyFullEnv env(fits * imageSize);
      SetEnv(&env);
      std::unique_ptr<RecordFile> file;
      ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
      for (int n = 20; n < 30; ++n) {
        Status status = file->Insert(Named(n, 'd'));
        if (n - 20 < fits) {
          EXPECT_EQ(status, kSuccess);
          model.push_back(Named(n, 'd'));
        } else {
          EXPECT_EQ(status, kDiskFull);
        }
      }
      EXPECT_EQ(file->Description().recordCount, model.size());
      EXPECT_EQ(file->Close(), kSuccess);
      SetEnv(nullptr);
      EXPECT_EQ(Physical(path), model);
      EXPECT_TRUE(LogEndsAtFileEnd(path));
    }
  }
}

// A disk of so many free bytes: reservations and writes past a file's end
// take from them, cutting a file back gives them back.
class FreeSpaceEnv : public ForwardingEnv {
 public:
  explicit FreeSpaceEnv(uint64_t free) : ForwardingEnv(PosixEnv()), free_(free) {}
  int Reserve(int fd, uint64_t offset, uint64_t length) override {
    if (!Take(fd, offset + length)) return ENOSPC;
    return ForwardingEnv::Reserve(fd, offset, length);
  }
  int WriteAt(int fd, const uint8_t* data, size_t length, uint64_t offset) override {
    if (!Take(fd, offset + length)) return ENOSPC;
    return ForwardingEnv::WriteAt(fd, data, length, offset);
  }
  int Truncate(int fd, uint64_t length) override {
    uint64_t size = 0;
    if (ForwardingEnv::FileSize(fd, size) == 0 && size > length) free_ += size - length;
    return ForwardingEnv::Truncate(fd, length);
  }

 private:
  bool Take(int fd, uint64_t end) {
    uint64_t size = 0;
    if (ForwardingEnv::FileSize(fd, size) != 0 || end <= size) return true;
    if (end - size > free_) return false;
    free_ -= end - size;
    return true;
  }
  uint64_t free_;
};

// The rewrite at Close needs room for the live records; the space reserved
// ahead of the log must not stand in its way.
TEST_F(FaultInjectionTest, TheRewriteAtCloseGetsTheRoomTheReserveHeld) {
  const size_t imageSize = ImageSize(16);
  const uint64_t empty = testing::ReadBytes(path).size() - model.size() * imageSize - imageSize;
  // Room for the first reservation and a little more, not for the rewrite beside it.
  FreeSpaceEnv env((64 << 10) + 1024);
  SetEnv(&env);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
  std::span<const uint8_t> found;
  for (int round = 0; round < 3; ++round) {
    for (size_t n = 0; n < model.size(); ++n) {
      ASSERT_EQ(file->GetEqual(0, std::span<const uint8_t>(model[n].data(), 4), found), kSuccess);
      model[n][12] = static_cast<uint8_t>('p' + round);
      ASSERT_EQ(file->Update(model[n]), kSuccess);
    }
  }
  ASSERT_EQ(file->Close(), kSuccess);
  SetEnv(nullptr);
  EXPECT_EQ(Physical(path), model);
  // The live records and the closing image: the replaced images are gone.
  EXPECT_EQ(testing::ReadBytes(path).size(), empty + (model.size() + 1) * imageSize);
}

// File systems that cannot reserve space or map a file: the images go out
// one write each, as before.
class NoMappingEnv : public ForwardingEnv {
 public:
  NoMappingEnv(int reserveError, int mapError)
      : ForwardingEnv(PosixEnv()), reserveError_(reserveError), mapError_(mapError) {}
  int Reserve(int fd, uint64_t offset, uint64_t length) override {
    return reserveError_ != 0 ? reserveError_ : ForwardingEnv::Reserve(fd, offset, length);
  }
  int MapShared(int fd, uint64_t offset, size_t length, uint8_t*& address) override {
    ++maps;
    return mapError_ != 0 ? mapError_ : ForwardingEnv::MapShared(fd, offset, length, address);
  }
  int WriteAt(int fd, const uint8_t* data, size_t length, uint64_t offset) override {
    ++writes;
    return ForwardingEnv::WriteAt(fd, data, length, offset);
  }
  int maps = 0;
  int writes = 0;

 private:
  int reserveError_;
  int mapError_;
};

TEST_F(FaultInjectionTest, WithoutReservationOrMappingImagesAreWritten) {
  struct Case {
    int reserveError;
    int mapError;
  };
  for (Case c : {Case{EOPNOTSUPP, 0}, Case{ENOSYS, 0}, Case{0, ENODEV}, Case{0, ENOMEM}}) {
    SCOPED_TRACE("reserve errno " + std::to_string(c.reserveError) + " map errno " + std::to_string(c.mapError));
    MakeFile();
    NoMappingEnv env(c.reserveError, c.mapError);
    SetEnv(&env);
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
    for (int n = 20; n < 30; ++n) {
      ASSERT_EQ(file->Insert(Named(n, 'e')), kSuccess);
      model.push_back(Named(n, 'e'));
    }
    EXPECT_EQ(env.writes, 10);
    EXPECT_LE(env.maps, 2);  // once for the shared slot, once for the log: not at every request
    EXPECT_EQ(file->Close(), kSuccess);
    SetEnv(nullptr);
    EXPECT_EQ(Physical(path), model);
    EXPECT_TRUE(LogEndsAtFileEnd(path));
  }
}

TEST_F(FaultInjectionTest, AFailedCreateLeavesTheOldFile) {
  for (Call call : {Call::kWrite, Call::kSync, Call::kRename, Call::kOwnership}) {
    for (int error : {ENOSPC, EIO}) {
      SCOPED_TRACE(std::string(CallName(call)) + " errno " + std::to_string(error));
      FaultyEnv env(call, 1, error);
      SetEnv(&env);
      Status status = CreateFile(path, testing::Spec(16, 512, 1, {{1, 4, 0, 0}}), true);
      SetEnv(nullptr);
      EXPECT_EQ(status, error == ENOSPC ? kDiskFull : kCreateIoError);
      EXPECT_EQ(Physical(path), model);
      size_t entries = 0;
      for (auto& entry : std::filesystem::directory_iterator(directory->path())) entries += entry.is_regular_file();
      EXPECT_EQ(entries, 1u);  // no aside file left behind
    }
  }
}

// Where nothing can be reserved, accelerated mode gathers its images and
// writes them at Close; a write that fails there keeps the whole images
// that reached the file, and Close says how many records it lost.
class NoReservationFaultyEnv : public FaultyEnv {
 public:
  NoReservationFaultyEnv(int nth, int error) : FaultyEnv(Call::kWrite, nth, error) {}
  int Reserve(int, uint64_t, uint64_t) override { return EOPNOTSUPP; }
};

TEST_F(FaultInjectionTest, AcceleratedWritesThatCannotBeFlushedKeepEveryWholeImage) {
  for (int error : {ENOSPC, EIO}) {
    SCOPED_TRACE("errno " + std::to_string(error));
    MakeFile();
    NoReservationFaultyEnv env(1, error);
    SetEnv(&env);
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, kOpenAccelerated, file), kSuccess);
    for (int n = 100; n < 110; ++n) ASSERT_EQ(file->Insert(Named(n, 'c')), kSuccess);
    EXPECT_FALSE(env.fired());  // gathered, not yet written
    EXPECT_EQ(file->Close(), error == ENOSPC ? kDiskFull : kIoError);
    EXPECT_TRUE(env.fired());
    SetEnv(nullptr);
    // The failing write took half of the ten images before it failed.
    EXPECT_EQ(file->RecordsLostAtClose(), 5u);
    for (int n = 100; n < 105; ++n) model.push_back(Named(n, 'c'));
    EXPECT_EQ(Physical(path), model);
    EXPECT_TRUE(LogEndsAtFileEnd(path));
  }
}

// Where space can be reserved, accelerated mode stores into the mapping as
// normal mode does: a reservation that fails fails the Insert that needed
// it, and the file and the open go on as before it. Reservations of one
// image each, so that a full disk is not tried again at a smaller size.
TEST_F(FaultInjectionTest, AcceleratedModeMeetsAFailedReservationAtTheInsert) {
  for (int error : {ENOSPC, EIO}) {
    SCOPED_TRACE("errno " + std::to_string(error));
    MakeFile();
    FaultyEnv env(Call::kWrite, 1, error);
    SetEnv(&env);
    OpenOptions perImage;
    perImage.firstReservation = perImage.reservationLimit = 0;
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, kOpenAccelerated, file, perImage), kSuccess);
    uint64_t sizeBefore = std::filesystem::file_size(path);
    EXPECT_EQ(file->Insert(Named(100, 'c')), error == ENOSPC ? kDiskFull : kIoError);
    EXPECT_TRUE(env.fired());
    EXPECT_EQ(std::filesystem::file_size(path), sizeBefore);
    for (int n = 101; n < 110; ++n) {
      ASSERT_EQ(file->Insert(Named(n, 'c')), kSuccess);
      model.push_back(Named(n, 'c'));
    }
    EXPECT_EQ(file->Close(), kSuccess);
    SetEnv(nullptr);
    EXPECT_EQ(Physical(path), model);
    EXPECT_TRUE(LogEndsAtFileEnd(path));
  }
}

}  // namespace
}  // namespace recordmanager
