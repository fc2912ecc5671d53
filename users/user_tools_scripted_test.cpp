// The user tools run in this process against the real record manager, with
// chosen requests answered by a scripted status: failures that a real run
// can hardly be made to show (a Close that fails, a read that stops short),
// and the order and shape of every request made.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/console_driver.h"
#include "platform/record_manager_interrupt.h"
#include "platform/recordmanager/record_manager.h"
#include "platform/scripted_machine.h"
#include "recmgr/callgate.h"
#include "recmgr/creation_spec.h"
#include "recmgr/operations.h"
#include "users/old_user_record.h"
#include "users/user_conversion.h"
#include "users/user_file.h"
#include "users/user_record.h"

namespace {

// Requests of one operation, counted from 1, whose status is replaced:
// without being served, or after it (the request takes effect, yet fails).
struct Injection {
  int16_t operation;
  int occurrence;
  int16_t status;
  bool served = false;
};

struct SeenRequest {
  int16_t operation;
  const uint8_t* positionBlock;
  uint8_t keyNumber;
  uint16_t dataLength;  // on the way in
  std::string key;      // the file name, for Open and Create
  int16_t status;
};

class UserToolsScriptedTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/users_scripted_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
    CurrentGateState() = GateState{};
    platform::CaptureScreen(&screen_, false);
    platform::ScriptedMachineSetup setup;
    setup.recordManager = [this](const platform::ScriptedRequest& request) { Serve(request); };
    machine_ = std::make_unique<platform::ScriptedMachine>(setup);
    platform::BindMachine(machine_.get());
  }

  void TearDown() override {
    platform::BindMachine(nullptr);
    platform::CaptureScreen(nullptr, false);
    CurrentGateState() = GateState{};
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(directory_);
  }

  void Serve(const platform::ScriptedRequest& request) {
    ASSERT_EQ(request.block.size(), sizeof(ParameterBlock));
    SeenRequest seen;
    seen.operation = static_cast<int16_t>(request.block[14] | (request.block[15] << 8));
    seen.keyNumber = request.block[21];
    seen.dataLength = request.DataLength();
    std::span<uint8_t> positionBlock;
    request.ResolveField(10, 128, positionBlock);
    seen.positionBlock = positionBlock.data();
    if (seen.operation == kOpOpen || seen.operation == kOpCreate) {
      std::span<uint8_t> key;
      request.ResolveField(16, 14, key);
      seen.key.assign(key.begin(), key.end());
    }
    int occurrence = ++counts_[seen.operation & 0xFF];
    const Injection* injection = nullptr;
    for (const Injection& candidate : injections_)
      if (candidate.operation == seen.operation && candidate.occurrence == occurrence) injection = &candidate;

    if (injection == nullptr || injection->served) recordmanager::ServeInterrupt(request.registers.ds, request.registers.dx);
    if (injection != nullptr) request.SetStatus(injection->status);
    std::span<uint8_t> statusWord;
    request.ResolveField(22, 2, statusWord);
    seen.status = static_cast<int16_t>(statusWord[0] | (statusWord[1] << 8));
    seen_.push_back(seen);
  }

  std::vector<int16_t> SeenOperations() const {
    std::vector<int16_t> operations;
    for (const SeenRequest& request : seen_) operations.push_back(request.operation);
    return operations;
  }

  static OldUserRecord OldUser(const char* id) {
    OldUserRecord record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(record.OldUserId, id, 6);
    record.OldValueText[0] = 1;
    record.OldValueText[1] = '4';
    return record;
  }

  static void MakeOldUserFile(const std::vector<OldUserRecord>& records) {
    std::vector<KeySegmentSpec> key = {{1, 6, 0, 0}};
    ASSERT_EQ(recordmanager::CreateFile("BBSUSER.BTR", BuildCreationSpec(41, 1024, 1, key).bytes, true),
              recordmanager::kSuccess);
    std::unique_ptr<recordmanager::RecordFile> file;
    ASSERT_EQ(recordmanager::OpenFile("BBSUSER.BTR", recordmanager::kOpenNormal, file), recordmanager::kSuccess);
    for (const OldUserRecord& record : records)
      ASSERT_EQ(file->Insert(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&record), sizeof record)),
                recordmanager::kSuccess);
    ASSERT_EQ(file->Close(), recordmanager::kSuccess);
  }

  static void MakeUserFile(const std::vector<std::string>& ids) {
    ASSERT_EQ(recordmanager::CreateFile("USERFILE.BTR", UserFileCreationSpec().bytes, true), recordmanager::kSuccess);
    std::unique_ptr<recordmanager::RecordFile> file;
    ASSERT_EQ(recordmanager::OpenFile("USERFILE.BTR", recordmanager::kOpenNormal, file), recordmanager::kSuccess);
    for (const std::string& id : ids) {
      UserRecord record{};
      std::memcpy(record.UserId, id.data(), 6);
      ASSERT_EQ(file->Insert(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(&record), sizeof record)),
                recordmanager::kSuccess);
    }
    ASSERT_EQ(file->Close(), recordmanager::kSuccess);
  }

  // The identifiers stored in USERFILE.BTR, in key order.
  static std::vector<std::string> StoredUsers() {
    std::vector<std::string> users;
    std::unique_ptr<recordmanager::RecordFile> file;
    EXPECT_EQ(recordmanager::OpenFile("USERFILE.BTR", recordmanager::kOpenReadOnly, file), recordmanager::kSuccess);
    if (!file) return users;
    std::span<const uint8_t> record;
    for (auto status = file->GetFirst(0, record); status == recordmanager::kSuccess; status = file->GetNext(0, record))
      users.emplace_back(record.begin(), record.begin() + 6);
    EXPECT_EQ(file->Close(), recordmanager::kSuccess);
    return users;
  }

  std::filesystem::path directory_, previous_;
  std::string screen_;
  std::unique_ptr<platform::ScriptedMachine> machine_;
  std::vector<Injection> injections_;
  std::vector<SeenRequest> seen_;
  int counts_[256] = {};
};

std::string Lines(const std::vector<std::string>& lines) {
  std::string screen;
  for (const std::string& line : lines) screen += line + "\r\n";
  return screen;
}

TEST_F(UserToolsScriptedTest, UserconvMakesItsRequestsInOrder) {
  MakeOldUserFile({OldUser("BBBBBB"), OldUser("AAAAAA")});

  ConvertUserFile();

  EXPECT_EQ(screen_, Lines({"USERFILE.BTR created ok.", "Converting: AAAAAA", "Converting: BBBBBB",
                            "User Conversion done!"}));
  ASSERT_EQ(SeenOperations(), (std::vector<int16_t>{kOpOpen, kOpCreate, kOpOpen, kOpGetFirst, kOpInsert, kOpGetNext,
                                                    kOpInsert, kOpGetNext, kOpClose, kOpClose}));
  EXPECT_EQ(seen_[0].key, "BBSUSER.BTR   ");
  EXPECT_EQ(seen_[1].key, "USERFILE.BTR  ");
  EXPECT_EQ(seen_[2].key, "USERFILE.BTR  ");
  const uint8_t* oldBlock = seen_[0].positionBlock;
  const uint8_t* newBlock = seen_[2].positionBlock;
  EXPECT_NE(oldBlock, newBlock);
  EXPECT_NE(seen_[1].positionBlock, oldBlock);  // the Create has a block of its own
  EXPECT_NE(seen_[1].positionBlock, newBlock);
  EXPECT_EQ(seen_[1].dataLength, 32);
  const uint8_t* expectedBlocks[] = {oldBlock, seen_[1].positionBlock, newBlock, oldBlock, newBlock,
                                     oldBlock, newBlock, oldBlock, newBlock, oldBlock};
  const uint16_t expectedLengths[] = {41, 32, 110, 41, 110, 41, 110, 41, 110, 41};
  for (size_t i = 0; i < seen_.size(); ++i) {
    EXPECT_EQ(seen_[i].positionBlock, expectedBlocks[i]) << "request " << i;
    EXPECT_EQ(seen_[i].dataLength, expectedLengths[i]) << "request " << i;
    EXPECT_EQ(seen_[i].keyNumber, 0) << "request " << i;  // also open mode 0 and Create's replace
  }
  EXPECT_EQ(StoredUsers(), (std::vector<std::string>{"AAAAAA", "BBBBBB"}));
}

// Without an old file no Create is made at all, so a user file stays.
TEST_F(UserToolsScriptedTest, UserconvMakesNoCreateWithoutAnOldFile) {
  ConvertUserFile();

  EXPECT_EQ(screen_, Lines({"Cannot open BBSUSER.BTR!"}));
  EXPECT_EQ(SeenOperations(), std::vector<int16_t>{kOpOpen});
}

TEST_F(UserToolsScriptedTest, UserconvClosesTheOldFileWhenTheUserFileWillNotOpen) {
  MakeOldUserFile({OldUser("AAAAAA")});
  injections_ = {{kOpOpen, 2, 85}};

  ConvertUserFile();

  EXPECT_EQ(screen_, Lines({"USERFILE.BTR created ok.", "Cannot open USERFILE.BTR!"}));
  ASSERT_EQ(SeenOperations(), (std::vector<int16_t>{kOpOpen, kOpCreate, kOpOpen, kOpClose}));
  EXPECT_EQ(seen_[3].positionBlock, seen_[0].positionBlock);
  EXPECT_EQ(seen_[3].status, 0);
}

struct FailureCase {
  const char* name;
  std::vector<Injection> injections;
  std::string screen;
  std::vector<std::string> stored;
  bool userFileBefore = false;  // a USERFILE.BTR holding ZZZZZZ already
};

class UserconvFailureTest : public UserToolsScriptedTest, public testing::WithParamInterface<FailureCase> {};

// Whatever fails, the conversion ends with its closing line and closes both
// files, the user file first.
TEST_P(UserconvFailureTest, ShowsTheFailureAndClosesBothFiles) {
  MakeOldUserFile({OldUser("AAAAAA"), OldUser("BBBBBB"), OldUser("CCCCCC")});
  if (GetParam().userFileBefore) MakeUserFile({"ZZZZZZ"});
  injections_ = GetParam().injections;

  ConvertUserFile();

  EXPECT_EQ(screen_, GetParam().screen);
  ASSERT_GE(seen_.size(), 5u);
  const SeenRequest& lastButOne = seen_[seen_.size() - 2];
  const SeenRequest& last = seen_.back();
  EXPECT_EQ(lastButOne.operation, kOpClose);
  EXPECT_EQ(lastButOne.positionBlock, seen_[2].positionBlock);
  EXPECT_EQ(last.operation, kOpClose);
  EXPECT_EQ(last.positionBlock, seen_[0].positionBlock);
  EXPECT_EQ(StoredUsers(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UserconvFailureTest,
    testing::Values(
        FailureCase{"GetNextStopsShort",
                    {{kOpGetNext, 2, 2}},
                    Lines({"USERFILE.BTR created ok.", "Converting: AAAAAA", "Converting: BBBBBB",
                           "ERROR - Status: 2", "User Conversion done!"}),
                    {"AAAAAA", "BBBBBB"}},
        FailureCase{"GetNextNegative",
                    {{kOpGetNext, 1, -4}},
                    Lines({"USERFILE.BTR created ok.", "Converting: AAAAAA", "ERROR - Status: -4",
                           "User Conversion done!"}),
                    {"AAAAAA"}},
        FailureCase{"GetFirstFails",
                    {{kOpGetFirst, 1, 2}},
                    Lines({"USERFILE.BTR created ok.", "ERROR - Status: 2", "User Conversion done!"}),
                    {}},
        FailureCase{"InsertRefused",
                    {{kOpInsert, 2, 18}},
                    Lines({"USERFILE.BTR created ok.", "Converting: AAAAAA", "Converting: BBBBBB",
                           "Error adding BBBBBB Status = 18", "Converting: CCCCCC", "User Conversion done!"}),
                    {"AAAAAA", "CCCCCC"}},
        FailureCase{"InsertNegative",
                    {{kOpInsert, 1, -1}},
                    Lines({"USERFILE.BTR created ok.", "Converting: AAAAAA", "Error adding AAAAAA Status = -1",
                           "Converting: BBBBBB", "Converting: CCCCCC", "User Conversion done!"}),
                    {"BBBBBB", "CCCCCC"}},
        FailureCase{"UserFileCloseFails",
                    {{kOpClose, 1, 18, true}},
                    Lines({"USERFILE.BTR created ok.", "Converting: AAAAAA", "Converting: BBBBBB",
                           "Converting: CCCCCC", "User Conversion done!", "Error closing USERFILE.BTR Status = 18"}),
                    {"AAAAAA", "BBBBBB", "CCCCCC"}},
        FailureCase{"OldFileCloseFailsQuietly",
                    {{kOpClose, 2, 2, true}},
                    Lines({"USERFILE.BTR created ok.", "Converting: AAAAAA", "Converting: BBBBBB",
                           "Converting: CCCCCC", "User Conversion done!"}),
                    {"AAAAAA", "BBBBBB", "CCCCCC"}},
        // The old user file stays as it was; records go into it.
        FailureCase{"CreateRefused",
                    {{kOpCreate, 1, 25}},
                    Lines({"Error creating new user file.", "Converting: AAAAAA", "Converting: BBBBBB",
                           "Converting: CCCCCC", "User Conversion done!"}),
                    {"AAAAAA", "BBBBBB", "CCCCCC", "ZZZZZZ"},
                    true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(UserToolsScriptedTest, UsernewReportsARefusedCreateWithoutItsStatus) {
  CreateUserFile(kUsernewCreateFailure);
  CreateUserFile(kUsernewCreateFailure);
  injections_ = {{kOpCreate, 3, -1}};
  CreateUserFile(kUsernewCreateFailure);

  EXPECT_EQ(screen_, Lines({"USERFILE.BTR created ok.", "USERFILE.BTR created ok.", "Error creating USERFILE.BTR file."}));
  EXPECT_EQ(SeenOperations(), (std::vector<int16_t>{kOpCreate, kOpCreate, kOpCreate}));
  EXPECT_EQ(seen_[0].key, "USERFILE.BTR  ");
  EXPECT_EQ(seen_[0].dataLength, 32);
}

}  // namespace
