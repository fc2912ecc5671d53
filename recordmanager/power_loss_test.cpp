// Power cut at any moment of a load and of a copy such as mailfix makes:
// the disk keeps what was synced, and of what was not, a part (possibly
// torn anywhere) of what was written after it, in the order it was written;
// a rename is kept only once its directory was synced. When the power
// comes back every file opens, holds the records of some prefix of the
// requests that were reported, and holds at least those reported before
// the last sync that made them durable. A file only read is as it was.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "recordmanager/env.h"
#include "recordmanager/log_writer.h"
#include "recordmanager/record_manager.h"
#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

using Record = std::vector<uint8_t>;
using Records = std::vector<Record>;

using testing::PosixEnv;

// The machine that loses power at its `cutAt`th call that changes or syncs
// a file; from then on every such call fails, as nothing reaches a disk.
class PowerLossEnv : public ForwardingEnv {
 public:
  // `scattered`: the pages written since the last sync reach the disk or
  // not each on its own, as pages written through a mapping may, instead
  // of in the order they were written.
  PowerLossEnv(int cutAt, uint32_t seed, const std::vector<std::string>& paths, const uint64_t& reported,
               bool scattered = false)
      : ForwardingEnv(PosixEnv()),
        cutAt_(cutAt),
        scattered_(scattered),
        random_(seed),
        paths_(paths),
        reported_(reported) {
    for (const std::string& path : paths_) {
      FileIdentity identity;
      if (ForwardingEnv::PathIdentity(path, identity) != 0) continue;
      durable_[path] = identity.inode;
      synced_[identity.inode] = testing::ReadBytes(path);
    }
  }

  bool cut() const { return cut_; }
  uint64_t reportedAtCut() const { return reportedAtCut_; }
  uint64_t durableAtCut() const { return durableAtCut_; }
  // What the disk holds under `path` after the cut; false when no file is there.
  bool CrashImage(const std::string& path, std::string& bytes) const {
    auto found = crash_.find(path);
    if (found == crash_.end()) return false;
    bytes = found->second;
    return true;
  }

  int Open(const std::string& path, int flags, int mode, int& fd) override {
    int error = ForwardingEnv::Open(path, flags, mode, fd);
    FileIdentity identity;
    if (error == 0 && ForwardingEnv::Identity(fd, identity) == 0) openFiles_[fd] = identity.inode;
    return error;
  }
  int Close(int fd) override {
    openFiles_.erase(fd);
    return ForwardingEnv::Close(fd);
  }
  int WriteAt(int fd, const uint8_t* data, size_t length, uint64_t offset) override {
    return Tick() ? EIO : ForwardingEnv::WriteAt(fd, data, length, offset);
  }
  int Truncate(int fd, uint64_t length) override { return Tick() ? EIO : ForwardingEnv::Truncate(fd, length); }
  int Reserve(int fd, uint64_t offset, uint64_t length) override {
    return Tick() ? EIO : ForwardingEnv::Reserve(fd, offset, length);
  }
  int Sync(int fd) override {
    if (Tick()) return EIO;
    int error = ForwardingEnv::Sync(fd);
    if (error != 0 || openFiles_.count(fd) == 0) return error;
    uint64_t inode = openFiles_[fd];
    synced_[inode] = Contents(inode);
    for (const auto& [path, durable] : durable_) {
      if (durable == inode) durableReported_[path] = reported_;
    }
    return 0;
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (Tick()) return EIO;
    FileIdentity identity;
    bool known = ForwardingEnv::PathIdentity(from, identity) == 0;
    int error = ForwardingEnv::Rename(from, to);
    if (error == 0 && known && Watched(to)) renamed_[to] = identity.inode;
    return error;
  }
  int SyncDirectory(const std::string& directory) override {
    if (Tick()) return EIO;
    int error = ForwardingEnv::SyncDirectory(directory);
    if (error != 0) return error;
    for (const auto& [path, inode] : renamed_) {
      durable_[path] = inode;
      durableReported_[path] = reported_;
    }
    renamed_.clear();
    return 0;
  }

  uint64_t DurableReported(const std::string& path) const {
    auto found = durableReported_.find(path);
    return found == durableReported_.end() ? 0 : found->second;
  }

 private:
  bool Watched(const std::string& path) const { return std::find(paths_.begin(), paths_.end(), path) != paths_.end(); }

  bool Tick() {
    if (cut_) return true;
    if (++calls_ < cutAt_) return false;
    Cut();
    return true;
  }

  // What the file holds now, through an open descriptor or its name.
  std::string Contents(uint64_t inode) {
    for (const auto& [fd, open] : openFiles_) {
      if (open != inode) continue;
      uint64_t size = 0;
      if (ForwardingEnv::FileSize(fd, size) != 0) break;
      std::string bytes(size, '\0');
      size_t done = 0;
      ForwardingEnv::ReadAt(fd, reinterpret_cast<uint8_t*>(bytes.data()), size, 0, done);
      bytes.resize(done);
      return bytes;
    }
    for (const std::string& path : paths_) {
      FileIdentity identity;
      if (ForwardingEnv::PathIdentity(path, identity) == 0 && identity.inode == inode) return testing::ReadBytes(path);
    }
    return synced_[inode];
  }

  // The synced bytes, then the newer bytes up to a point anywhere between
  // where they first differ and where the newer ones end.
  std::string Survivor(const std::string& synced, const std::string& now) {
    if (scattered_) return Scattered(synced, now);
    size_t common = 0;
    while (common < synced.size() && common < now.size() && synced[common] == now[common]) ++common;
    size_t cut = common + random_() % (now.size() - common + 1);
    std::string kept = now.substr(0, cut);
    if (cut < synced.size()) kept += synced.substr(cut);
    return kept;
  }

  std::string Scattered(const std::string& synced, const std::string& now) {
    constexpr size_t kPage = 4096;
    std::string kept = now;
    for (size_t page = 0; page < now.size(); page += kPage) {
      if (random_() % 2 == 0) continue;
      for (size_t i = page; i < std::min(now.size(), page + kPage); ++i) kept[i] = i < synced.size() ? synced[i] : '\0';
    }
    return kept;
  }

  void Cut() {
    cut_ = true;
    reportedAtCut_ = reported_;
    for (const std::string& path : paths_) {
      // A rename whose directory was not synced may or may not have lasted.
      auto renamed = renamed_.find(path);
      bool renameLasted = renamed != renamed_.end() && random_() % 2 == 0;
      if (renameLasted) durableReported_[path] = reported_;
      auto durable = durable_.find(path);
      if (!renameLasted && durable == durable_.end()) continue;
      uint64_t inode = renameLasted ? renamed->second : durable->second;
      crash_[path] = Survivor(synced_[inode], Contents(inode));
    }
    durableAtCut_ = paths_.empty() ? 0 : DurableReported(paths_.back());
  }

  int cutAt_;
  bool scattered_;
  int calls_ = 0;
  bool cut_ = false;
  std::mt19937 random_;
  std::vector<std::string> paths_;
  const uint64_t& reported_;
  std::map<int, uint64_t> openFiles_;                // descriptor to inode
  std::map<uint64_t, std::string> synced_;           // inode to what its last sync put on disk
  std::map<std::string, uint64_t> durable_;          // name to the inode a synced directory gives it
  std::map<std::string, uint64_t> renamed_;          // renames since the directory was last synced
  std::map<std::string, uint64_t> durableReported_;  // requests reported when the name's data last became durable
  std::map<std::string, std::string> crash_;
  uint64_t reportedAtCut_ = 0;
  uint64_t durableAtCut_ = 0;
};

constexpr uint16_t kRecordLength = 28;

std::vector<uint8_t> NumberSpec() { return testing::Spec(kRecordLength, 512, 1, {{1, 4, kKeyModifiable, 0}}); }

Record Numbered(uint32_t n, uint8_t fill) {
  Record record(kRecordLength, fill);
  std::string name = std::to_string(1000 + n);
  std::copy(name.begin(), name.end(), record.begin());
  return record;
}

// The file's records after each reported request: states[0] before any.
struct History {
  std::vector<Records> states{Records{}};
  uint64_t reported = 0;
  uint64_t closed = 0;  // requests reported before the last Close that succeeded
  void Closed(Status status) {
    if (status == kSuccess) closed = reported;
  }
  void Insert(const Record& record) {
    Records next = states.back();
    next.push_back(record);
    Advance(next);
  }
  void Update(size_t slot, const Record& record) {
    Records next = states.back();
    next[slot] = record;
    Advance(next);
  }
  void Delete(size_t slot) {
    Records next = states.back();
    next.erase(next.begin() + static_cast<long>(slot));
    Advance(next);
  }
  void Advance(const Records& next) {
    states.push_back(next);
    ++reported;
  }
};

Records Physical(const std::string& path, Status& opened) {
  Records records;
  std::unique_ptr<RecordFile> file;
  opened = OpenFile(path, kOpenNormal, file);
  if (opened != kSuccess) return records;
  std::span<const uint8_t> record;
  Status status;
  while ((status = file->StepNext(record)) == kSuccess) records.emplace_back(record.begin(), record.end());
  if (status != kEndOfFile) opened = status;
  file->Close();
  return records;
}

// Two sessions in `mode`: a load, then updates of every record (enough for
// Close to rewrite the file) and more inserts. Stops at the first refusal,
// as the machine is gone by then.
void LoadAndRewrite(const std::string& path, int mode, const OpenOptions& options, History& history) {
  std::unique_ptr<RecordFile> file;
  if (OpenFile(path, mode, file, options) != kSuccess) return;
  for (uint32_t n = 0; n < 30; ++n) {
    if (file->Insert(Numbered(n, 'a')) != kSuccess) return;
    history.Insert(Numbered(n, 'a'));
  }
  Status closed = file->Close();
  history.Closed(closed);
  if (closed != kSuccess) return;
  if (OpenFile(path, mode, file, options) != kSuccess) return;
  std::span<const uint8_t> found;
  for (uint8_t fill : {'b', 'c'}) {
    for (uint32_t n = 0; n < 30; ++n) {
      Record key = Numbered(n, 0);
      if (file->GetEqual(0, std::span<const uint8_t>(key.data(), 4), found) != kSuccess) return;
      if (file->Update(Numbered(n, fill)) != kSuccess) return;
      history.Update(n, Numbered(n, fill));
    }
  }
  for (uint32_t n = 30; n < 40; ++n) {
    if (file->Insert(Numbered(n, 'd')) != kSuccess) return;
    history.Insert(Numbered(n, 'd'));
  }
  history.Closed(file->Close());
}

// What a Close that returned 0 vouched for is there, and what the last sync
// that made the file's name and data durable covered.
void ExpectAPrefixOfWhatWasReported(const std::string& path, const PowerLossEnv& env, const History& history,
                                    uint64_t synced) {
  uint64_t durable = std::max(synced, history.closed);
  Status opened;
  Records records = Physical(path, opened);
  ASSERT_EQ(opened, kSuccess);
  uint64_t last = std::min<uint64_t>(env.reportedAtCut() + 1, history.states.size() - 1);
  bool found = false;
  for (uint64_t j = durable; j <= last && !found; ++j) found = history.states[j] == records;
  EXPECT_TRUE(found) << records.size() << " records after power came back; " << env.reportedAtCut()
                     << " requests were reported, " << durable << " of them durable";
}

class PowerLossTest : public ::testing::TestWithParam<int> {};

void CutEverywhereInALoad(int mode, const OpenOptions& options) {
  for (int cutAt = 1;; ++cutAt) {
    SCOPED_TRACE("power cut at call " + std::to_string(cutAt));
    testing::TempDirectory directory;
    std::string path = directory / "LOAD.BTR";
    ASSERT_EQ(CreateFile(path, NumberSpec(), false), kSuccess);
    History history;
    PowerLossEnv env(cutAt, static_cast<uint32_t>(cutAt), {path}, history.reported);
    SetEnv(&env);
    LoadAndRewrite(path, mode, options, history);
    SetEnv(nullptr);
    if (!env.cut()) {  // the run ended before the power went
      EXPECT_GT(cutAt, 10);
      break;
    }
    std::string image;
    ASSERT_TRUE(env.CrashImage(path, image));
    testing::WriteBytes(path, image);
    ExpectAPrefixOfWhatWasReported(path, env, history, env.DurableReported(path));
    if (::testing::Test::HasFailure()) return;
  }
}

OpenOptions ReservingPerImage() {
  OpenOptions options;
  options.firstReservation = options.reservationLimit = 0;
  return options;
}

// Stores into mapped space are no calls of the Env, so the power is also
// cut between reservations of one image each: at every request.
TEST_P(PowerLossTest, ALoadKeepsAPrefixAndEverythingSynced) {
  const int mode = GetParam();
  for (bool perImage : {false, true}) {
    SCOPED_TRACE(perImage ? "a reservation per image" : "reservations in chunks");
    CutEverywhereInALoad(mode, perImage ? ReservingPerImage() : OpenOptions());
    if (HasFailure()) return;
  }
}

// As mailfix does: the old file read-only, each record inserted into a new
// file made for it and opened accelerated.
TEST_P(PowerLossTest, ACopyLeavesItsInputAsItWasAndKeepsAPrefixOfTheCopy) {
  const int mode = GetParam();
  testing::TempDirectory source;
  std::string original = source / "OLD.BTR";
  ASSERT_EQ(CreateFile(original, NumberSpec(), false), kSuccess);
  {
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(original, kOpenNormal, file), kSuccess);
    for (uint32_t n = 0; n < 25; ++n) ASSERT_EQ(file->Insert(Numbered(n, 'o')), kSuccess);
    ASSERT_EQ(file->Close(), kSuccess);
  }
  const std::string before = testing::ReadBytes(original);
  for (int cutAt = 1;; ++cutAt) {
    SCOPED_TRACE("power cut at call " + std::to_string(cutAt));
    testing::TempDirectory directory;
    std::string oldPath = directory / "OLD.BTR";
    std::string newPath = directory / "NEW.BTR";
    testing::WriteBytes(oldPath, before);
    History history;
    PowerLossEnv env(cutAt, static_cast<uint32_t>(cutAt), {oldPath, newPath}, history.reported);
    SetEnv(&env);
    if (CreateFile(newPath, NumberSpec(), true) == kSuccess) {
      std::unique_ptr<RecordFile> oldFile, newFile;
      if (OpenFile(oldPath, kOpenReadOnly, oldFile) == kSuccess && OpenFile(newPath, mode, newFile) == kSuccess) {
        std::span<const uint8_t> record;
        while (oldFile->StepNext(record) == kSuccess) {
          Record copy(record.begin(), record.end());
          if (newFile->Insert(copy) != kSuccess) break;
          history.Insert(copy);
        }
        history.Closed(newFile->Close());
      }
    }
    SetEnv(nullptr);
    if (!env.cut()) break;
    std::string image;
    ASSERT_TRUE(env.CrashImage(oldPath, image));
    EXPECT_TRUE(image == before) << "the file only read changed";
    if (env.CrashImage(newPath, image)) {
      testing::WriteBytes(newPath, image);
      ExpectAPrefixOfWhatWasReported(newPath, env, history, env.DurableReported(newPath));
    } else {
      EXPECT_EQ(env.DurableReported(newPath), 0u);  // the new file never took its name
    }
    if (HasFailure()) return;
  }
}

// Pages that reach the disk out of order can leave holes among the records
// written since the last Close. The file may then show damage, but what
// every Close that returned 0 vouched for is there, and a read-only open
// reads every record that made it, as it was written.
TEST_P(PowerLossTest, PagesLostOutOfOrderCostOnlyWhatCameAfterTheLastClose) {
  const int mode = GetParam();
  for (int cutAt = 1;; ++cutAt) {
    SCOPED_TRACE("power cut at call " + std::to_string(cutAt));
    testing::TempDirectory directory;
    std::string path = directory / "HOLES.BTR";
    ASSERT_EQ(CreateFile(path, NumberSpec(), false), kSuccess);
    History history;
    PowerLossEnv env(cutAt, static_cast<uint32_t>(cutAt), {path}, history.reported, true);
    SetEnv(&env);
    std::unique_ptr<RecordFile> file;
    for (uint32_t session = 0; session < 2 && OpenFile(path, mode, file, ReservingPerImage()) == kSuccess; ++session) {
      bool refused = false;
      for (uint32_t n = session * 100; n < session * 100 + 100 && !refused; ++n) {
        refused = file->Insert(Numbered(n, 'h')) != kSuccess;
        if (!refused) history.Insert(Numbered(n, 'h'));
      }
      Status closed = file->Close();
      history.Closed(closed);
      if (refused || closed != kSuccess) break;
    }
    SetEnv(nullptr);
    if (!env.cut()) break;
    std::string image;
    ASSERT_TRUE(env.CrashImage(path, image));
    testing::WriteBytes(path, image);
    Status opened = OpenFile(path, kOpenNormal, file);
    EXPECT_TRUE(opened == kSuccess || opened == kIoError) << opened;
    if (file) file->Close();
    ASSERT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
    Records seen;
    std::span<const uint8_t> record;
    for (Status s = file->StepNext(record); s == kSuccess || s == kIoError; s = file->StepNext(record)) {
      if (s == kSuccess) seen.emplace_back(record.begin(), record.end());
    }
    const Records& all = history.states.back();
    uint64_t durable = std::max(history.closed, env.DurableReported(path));
    ASSERT_GE(seen.size(), durable);
    EXPECT_TRUE(std::equal(seen.begin(), seen.begin() + static_cast<long>(durable), all.begin()));
    EXPECT_TRUE(std::includes(all.begin(), all.end(), seen.begin(), seen.end()));
    if (HasFailure()) break;
  }
}

// A file system that cannot reserve space ahead: normal mode writes each
// image out, accelerated mode gathers them until a Sync or the Close.
class NoReservingEnv : public PowerLossEnv {
 public:
  using PowerLossEnv::PowerLossEnv;
  int Reserve(int, uint64_t, uint64_t) override { return EOPNOTSUPP; }
};

// One session that is never closed: inserts, updates and deletes, the same
// ones in every run, with a Sync after every few. Stops at the first
// refusal, as the machine is gone by then.
void WriteAndSync(const std::string& path, int mode, History& history, uint64_t& synced) {
  std::unique_ptr<RecordFile> file;
  if (OpenFile(path, mode, file) != kSuccess) return;
  std::mt19937 random(7);
  std::vector<uint32_t> numbers;  // of the records in the file, in physical order
  uint32_t nextNumber = 0;
  std::span<const uint8_t> found;
  for (int request = 1; request <= 60; ++request) {
    const uint32_t pick = random() % 6;
    if (pick < 3 || numbers.size() < 3) {
      Record record = Numbered(nextNumber, 'i');
      if (file->Insert(record) != kSuccess) return;
      numbers.push_back(nextNumber++);
      history.Insert(record);
    } else {
      const size_t slot = random() % numbers.size();
      Record key = Numbered(numbers[slot], 0);
      if (file->GetEqual(0, std::span<const uint8_t>(key.data(), 4), found) != kSuccess) return;
      if (pick < 5) {
        Record record = Numbered(numbers[slot], static_cast<uint8_t>('a' + request % 26));
        if (file->Update(record) != kSuccess) return;
        history.Update(slot, record);
      } else {
        if (file->Delete() != kSuccess) return;
        numbers.erase(numbers.begin() + static_cast<long>(slot));
        history.Delete(slot);
      }
    }
    if (request % 4 == 0) {
      if (file->Sync() != kSuccess) return;
      synced = history.reported;
    }
  }
}

TEST_P(PowerLossTest, EveryWriteReportedBeforeASyncSurvives) {
  const int mode = GetParam();
  for (bool reserving : {true, false}) {
    SCOPED_TRACE(reserving ? "space reserved and mapped" : "a file system that cannot reserve");
    for (int cutAt = 1;; ++cutAt) {
      SCOPED_TRACE("power cut at call " + std::to_string(cutAt));
      testing::TempDirectory directory;
      std::string path = directory / "SYNCED.BTR";
      ASSERT_EQ(CreateFile(path, NumberSpec(), false), kSuccess);
      History history;
      uint64_t synced = 0;
      std::unique_ptr<PowerLossEnv> env;
      if (reserving) {
        env = std::make_unique<PowerLossEnv>(cutAt, static_cast<uint32_t>(cutAt), std::vector{path}, history.reported);
      } else {
        env =
            std::make_unique<NoReservingEnv>(cutAt, static_cast<uint32_t>(cutAt), std::vector{path}, history.reported);
      }
      SetEnv(env.get());
      WriteAndSync(path, mode, history, synced);
      SetEnv(nullptr);
      if (!env->cut()) {
        EXPECT_GT(synced, 40u);  // the run synced all along
        break;
      }
      std::string image;
      ASSERT_TRUE(env->CrashImage(path, image));
      testing::WriteBytes(path, image);
      ExpectAPrefixOfWhatWasReported(path, *env, history, synced);
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, PowerLossTest, ::testing::Values(kOpenNormal, kOpenAccelerated),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == kOpenNormal ? "Normal" : "Accelerated");
                         });

}  // namespace
}  // namespace recordmanager
