// Writes, syncs and renames that fail the way a full or broken disk fails
// them: the request reports 18 or 2, the file keeps exactly what it had
// before that request, and the open file goes on working.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "platform/recordmanager/env.h"
#include "platform/recordmanager/record_manager.h"
#include "platform/recordmanager/test_support.h"

namespace recordmanager {
namespace {

using Record = std::vector<uint8_t>;

enum class Call { kWrite, kSync, kRename };

const char* CallName(Call call) {
  return call == Call::kWrite ? "write" : (call == Call::kSync ? "sync" : "rename");
}

Env& PosixEnv() {
  SetEnv(nullptr);
  return CurrentEnv();
}

// Fails the Nth call of one kind, once. A failing write first writes half
// of its bytes, as a write cut short by a full disk does.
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
  int Sync(int fd) override { return Fire(Call::kSync) ? error_ : ForwardingEnv::Sync(fd); }
  int Rename(const std::string& from, const std::string& to) override {
    return Fire(Call::kRename) ? error_ : ForwardingEnv::Rename(from, to);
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
  // the model, and the failing one must report `failure`.
  void RunSession(FaultyEnv& env, Status failure) {
    SetEnv(&env);
    std::unique_ptr<RecordFile> file;
    Status opened = OpenFile(path, kOpenNormal, file);
    if (opened != kSuccess) {
      EXPECT_TRUE(env.fired());
      EXPECT_EQ(opened, failure);
      return;
    }
    for (int n = 20; n < 45; ++n) {
      bool fired = env.fired();
      Status status = file->Insert(Named(n, 'b'));
      if (status == kSuccess) {
        model.push_back(Named(n, 'b'));
      } else {
        EXPECT_FALSE(fired);
        EXPECT_EQ(status, failure);
      }
      for (int u = 0; u < 2; ++u) {
        size_t target = (static_cast<size_t>(n) * 7 + static_cast<size_t>(u) * 3) % model.size();
        std::span<const uint8_t> found;
        ASSERT_EQ(file->GetEqual(0, std::span<const uint8_t>(model[target].data(), 4), found), kSuccess);
        Record changed = model[target];
        changed[10] = static_cast<uint8_t>('A' + (n + u) % 26);
        fired = env.fired();
        status = file->Update(changed);
        if (status == kSuccess) {
          model[target] = changed;
        } else {
          EXPECT_FALSE(fired);
          EXPECT_EQ(status, failure);
        }
      }
    }
    // Close may meet the fault too (its sync, or a rewrite of the file);
    // neither may cost a record.
    file->Close();
    SetEnv(nullptr);
  }

  std::unique_ptr<testing::TempDirectory> directory;
  std::string path;
  std::vector<Record> model;
};

TEST_F(FaultInjectionTest, FailedRequestsLeaveTheFileAsBefore) {
  struct Case {
    Call call;
    int limit;
  };
  for (Case c : {Case{Call::kWrite, 80}, Case{Call::kSync, 3}, Case{Call::kRename, 2}}) {
    for (int error : {ENOSPC, EIO}) {
      Status failure = error == ENOSPC ? kDiskFull : kIoError;
      for (int nth = 1; nth <= c.limit; ++nth) {
        SCOPED_TRACE(std::string(CallName(c.call)) + " " + std::to_string(nth) + " errno " + std::to_string(error));
        MakeFile();
        FaultyEnv env(c.call, nth, error);
        RunSession(env, failure);
        EXPECT_EQ(Physical(path), model);
        // And it is a file one can go on writing to.
        std::unique_ptr<RecordFile> file;
        ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
        EXPECT_EQ(file->Description().recordCount, model.size());
        if (HasFailure()) return;
      }
    }
  }
}

TEST_F(FaultInjectionTest, AFailedCreateLeavesTheOldFile) {
  for (Call call : {Call::kWrite, Call::kSync, Call::kRename}) {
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

TEST_F(FaultInjectionTest, AcceleratedWritesThatCannotBeFlushedLeaveTheFileWhole) {
  for (int error : {ENOSPC, EIO}) {
    FaultyEnv env(Call::kWrite, 1, error);
    SetEnv(&env);
    std::unique_ptr<RecordFile> file;
    ASSERT_EQ(OpenFile(path, kOpenAccelerated, file), kSuccess);
    for (int n = 100; n < 110; ++n) ASSERT_EQ(file->Insert(Named(n, 'c')), kSuccess);
    EXPECT_EQ(file->Close(), error == ENOSPC ? kDiskFull : kIoError);
    SetEnv(nullptr);
    EXPECT_EQ(Physical(path), model);
  }
}

}  // namespace
}  // namespace recordmanager
