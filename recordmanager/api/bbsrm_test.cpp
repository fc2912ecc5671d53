// The library's two faces over a real file: what a program of the board
// relies on when it reads and writes the utilities' files.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "bbsrm/bbsrm.h"
#include "bbsrm/bbsrm.hpp"
#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// A file name in the scratch directory all tests use.
class ScratchFile {
 public:
  // Returns a std::string so that the result can go straight to the C++ calls, and to the C calls
  // through c_str(). Tests that hold one as a local declare it before their File objects, so it is
  // destroyed after them.
  std::string operator/(const std::string& name) const { return (directory_ / name).string(); }

 private:
  testsupport::ScratchDirectory directory_;
};

// 8-byte records: a 6-character name (key 0) and a binary number (key 1,
// duplicates allowed).
bbsrm::Layout NamesAndNumbers() {
  // Positions count from 1, so {1, 6} covers bytes 0 to 5 and {7, 2} covers bytes 6 and 7, which
  // together fill the 8-byte record. Neither segment is flagged as going on, so they make two
  // keys, not one key of two parts. The name key has no duplicates flag and is therefore unique.
  bbsrm::Layout layout;
  layout.recordLength = 8;
  layout.pageSize = 512;
  layout.segments = {{1, 6, 0, 0}, {7, 2, bbsrm::kKeyBinary | bbsrm::kKeyDuplicates, 0}};
  return layout;
}

// Builds a record in the form NamesAndNumbers() lays out. The record starts as spaces, so a
// shorter name is padded: "BOB" becomes "BOB" and three spaces. A name must have at most 6
// characters: the number would overwrite the 7th and 8th, and anything longer would run past the
// buffer.
bbsrm::Record Entry(const char* name, uint16_t number) {
  bbsrm::Record record(8, ' ');
  std::memcpy(record.data(), name, std::strlen(name));
  // Low byte first, as a binary key is read: 300 is stored as 44, 1, because 1 * 256 + 44 = 300.
  record[6] = static_cast<uint8_t>(number);
  record[7] = static_cast<uint8_t>(number >> 8);
  return record;
}

// Keeps the padding, which is why the expected listings read "BOB   " and not "BOB". The record
// must hold at least 6 bytes.
std::string NameOf(const bbsrm::Record& record) { return std::string(record.begin(), record.begin() + 6); }

TEST(BbsrmCppTest, CreatesWritesAndReadsByEveryKeyAndPhysically) {
  ScratchFile scratch;
  const std::string name = scratch / "NAMES.BTR";
  ASSERT_EQ(bbsrm::Create(name, NamesAndNumbers(), false), bbsrm::Status::kSuccess);
  // With replace false, the file just created is kept and the second call fails.
  EXPECT_EQ(bbsrm::Create(name, NamesAndNumbers(), false), bbsrm::Status::kCreateIoError);

  bbsrm::File file;
  ASSERT_EQ(file.Open(name, bbsrm::OpenMode::kNormal), bbsrm::Status::kSuccess);
  EXPECT_EQ(file.Open(name, bbsrm::OpenMode::kNormal), bbsrm::Status::kInvalidOperation);
  EXPECT_EQ(file.Insert(Entry("CAROL", 300)), bbsrm::Status::kSuccess);
  EXPECT_EQ(file.Insert(Entry("ALICE", 2)), bbsrm::Status::kSuccess);
  EXPECT_EQ(file.Insert(Entry("BOB", 2)), bbsrm::Status::kSuccess);
  // The number differs, but the name is the unique key and is taken. This insert and the 7-byte
  // one after it store nothing, so the count below stays at 3.
  EXPECT_EQ(file.Insert(Entry("ALICE", 9)), bbsrm::Status::kDuplicateKey);
  EXPECT_EQ(file.Insert(bbsrm::Record(7, 0)), bbsrm::Status::kDataBufferLength);
  EXPECT_EQ(file.RecordCount(), 3u);

  bbsrm::Record record;
  std::string order;
  // The walk stops at the first status other than success, so an error halfway would show as a
  // listing that is too short.
  for (bbsrm::Status s = file.GetFirst(0, record); s == bbsrm::Status::kSuccess; s = file.GetNext(0, record)) {
    order += NameOf(record) + "|";
  }
  EXPECT_EQ(order, "ALICE |BOB   |CAROL |");
  order.clear();
  for (bbsrm::Status s = file.GetFirst(1, record); s == bbsrm::Status::kSuccess; s = file.GetNext(1, record)) {
    order += NameOf(record) + "|";
  }
  EXPECT_EQ(order, "ALICE |BOB   |CAROL |");  // 2, 2 in insertion order, then 300
  ASSERT_EQ(file.Close(), bbsrm::Status::kSuccess);

  // Opened anew, so what is read from here on comes from the file as Close left it.
  ASSERT_EQ(file.Open(name, bbsrm::OpenMode::kReadOnly), bbsrm::Status::kSuccess);
  order.clear();
  bbsrm::Status status;
  while ((status = file.StepNext(record)) == bbsrm::Status::kSuccess) order += NameOf(record) + "|";
  EXPECT_EQ(status, bbsrm::Status::kEndOfFile);
  // Physical order is the order of insertion, so CAROL comes first here although she is last by
  // either key.
  EXPECT_EQ(order, "CAROL |ALICE |BOB   |");
  const std::vector<uint8_t> bob = {'B', 'O', 'B', ' ', ' ', ' '};
  ASSERT_EQ(file.GetEqual(0, bob, record), bbsrm::Status::kSuccess);
  EXPECT_EQ(record, Entry("BOB", 2));
  // Changing the number from 2 to 5 would also alter a key that is not modifiable. The expected
  // status shows that the read-only mode is what refuses the call.
  EXPECT_EQ(file.Update(Entry("BOB", 5)), bbsrm::Status::kAccessDenied);
  EXPECT_EQ(file.FileLayout().segments.size(), 2u);
  EXPECT_EQ(file.FileLayout().recordLength, 8);
  ASSERT_EQ(file.Close(), bbsrm::Status::kSuccess);

  // DOS names: the name in another letter case finds the file.
  ASSERT_EQ(file.Open(scratch / "names.btr", bbsrm::OpenMode::kReadOnly), bbsrm::Status::kSuccess);
  EXPECT_EQ(file.RecordCount(), 3u);
}

TEST(BbsrmCppTest, FailedReadLeavesTheRecordAndUnopenedFileSaysSo) {
  ScratchFile scratch;
  const std::string name = scratch / "NAMES.BTR";
  ASSERT_EQ(bbsrm::Create(name, NamesAndNumbers(), false), bbsrm::Status::kSuccess);
  bbsrm::File file;
  // Three bytes that no read of this file could produce, since its records are 8 long. If a failed
  // read touched the buffer, the comparison after the reads would show it.
  bbsrm::Record record = {1, 2, 3};
  EXPECT_EQ(file.GetFirst(0, record), bbsrm::Status::kFileNotOpen);
  EXPECT_EQ(file.Close(), bbsrm::Status::kFileNotOpen);
  // The accelerated mode holds the file alone, which the locking check after the move depends on.
  ASSERT_EQ(file.Open(name, bbsrm::OpenMode::kAccelerated), bbsrm::Status::kSuccess);
  EXPECT_EQ(file.GetFirst(0, record), bbsrm::Status::kEndOfFile);
  // One byte is given for a 6-byte key. The length is refused even though the empty file has
  // nothing to find.
  EXPECT_EQ(file.GetEqual(0, {'X'}, record), bbsrm::Status::kKeyBufferTooShort);
  EXPECT_EQ(file.GetFirst(2, record), bbsrm::Status::kInvalidKeyNumber);
  EXPECT_EQ(record, (bbsrm::Record{1, 2, 3}));

  // A moved-from File is closed; the one moved into holds the file alone.
  bbsrm::File moved = std::move(file);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  bbsrm::File second;
  // The lock went along with the move: the file stays held until moved is closed, and only then
  // does the same Open succeed.
  EXPECT_EQ(second.Open(name, bbsrm::OpenMode::kNormal), bbsrm::Status::kFileLocked);
  EXPECT_EQ(moved.Close(), bbsrm::Status::kSuccess);
  EXPECT_EQ(second.Open(name, bbsrm::OpenMode::kNormal), bbsrm::Status::kSuccess);

  bbsrm::Layout bad = NamesAndNumbers();
  bad.segments.back().flags |= bbsrm::kKeySegmented;  // the last key cannot go on
  EXPECT_EQ(bbsrm::Create(scratch / "BAD.BTR", bad, false), bbsrm::Status::kInvalidKeyPosition);
  // A layout that is refused must not leave a file behind.
  EXPECT_FALSE(fs::exists(scratch / "BAD.BTR"));
}

TEST(BbsrmCTest, BufferTooSmallIsRefusedWithoutMovingThePosition) {
  ScratchFile scratch;
  const std::string name = scratch / "NAMES.BTR";
  // One unique key on the 6-byte name. The last two bytes of each record are plain data in this
  // file.
  const bbsrm_key_segment segment = {1, 6, 0, 0};
  ASSERT_EQ(bbsrm_create(name.c_str(), 8, 512, &segment, 1, 0), BBSRM_SUCCESS);
  bbsrm_file* file = nullptr;
  ASSERT_EQ(bbsrm_open(name.c_str(), BBSRM_OPEN_NORMAL, &file), BBSRM_SUCCESS);
  EXPECT_EQ(bbsrm_record_length(file), 8);
  // The temporary record lives until the end of the whole expression, so the pointer from data()
  // is valid throughout the call.
  EXPECT_EQ(bbsrm_insert(file, Entry("ALICE", 1).data(), 8), BBSRM_SUCCESS);
  EXPECT_EQ(bbsrm_insert(file, Entry("BOB", 2).data(), 8), BBSRM_SUCCESS);

  uint8_t record[8] = {};
  // Starts at a wrong value, so that the 8 checked below must have been written by the read.
  size_t length = 99;
  ASSERT_EQ(bbsrm_get_first(file, 0, record, sizeof record, &length), BBSRM_SUCCESS);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(std::memcmp(record, "ALICE ", 6), 0);
  // One byte short of the record length. Had this refused call moved on to BOB, the next one would
  // find the end of the file instead of him.
  EXPECT_EQ(bbsrm_get_next(file, 0, record, 7, &length), BBSRM_DATA_BUFFER_LENGTH);
  ASSERT_EQ(bbsrm_get_next(file, 0, record, sizeof record, &length), BBSRM_SUCCESS);
  EXPECT_EQ(std::memcmp(record, "BOB   ", 6), 0);
  EXPECT_EQ(bbsrm_close(file), BBSRM_SUCCESS);

  // Starts as a pointer that is not null and must not be used, so that the nullptr checked below
  // can only come from the failed open.
  bbsrm_file* missing = reinterpret_cast<bbsrm_file*>(&record);
  EXPECT_EQ(bbsrm_open((scratch / "NONE.BTR").c_str(), BBSRM_OPEN_NORMAL, &missing), BBSRM_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
}

TEST(BbsrmCTest, EveryStatusHasItsOwnText) {
  // 20 is the call gate's alone, but it is a status of the record manager's
  // and has its text wherever statuses are shown.
  const int statuses[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 18,
                          20, 21, 22, 24, 25, 26, 27, 28, 29, 30, 46, 80, 85};
  // A set keeps equal texts once. If two of the 27 statuses shared a text, its size would be below
  // 27 and the comparison after the loop would fail.
  std::set<std::string> texts;
  for (int status : statuses) {
    std::string text = bbsrm_status_text(status);
    EXPECT_NE(text, "unknown status") << status;
    texts.insert(text);
    EXPECT_EQ(text, bbsrm::StatusText(static_cast<bbsrm::Status>(status)));
  }
  EXPECT_EQ(texts.size(), std::size(statuses));
  EXPECT_STREQ(bbsrm_status_text(20), "record manager not loaded");
  EXPECT_STREQ(bbsrm_status_text(46), "access denied");
  // Beyond a status's 16 bits: not taken for the status its low bits make.
  for (int unknown : {19, -1, 65536 + 5, INT32_MIN, INT32_MAX})
    EXPECT_STREQ(bbsrm_status_text(unknown), "unknown status");
  EXPECT_STREQ(bbsrm_version(), BBSRM_EXPECTED_VERSION);
}

// The header's numbers are the project's (CMake's), as one number too.
TEST(BbsrmCTest, VersionNumbersAreTheProjects) {
  const std::string stated = std::to_string(BBSRM_VERSION_MAJOR) + "." + std::to_string(BBSRM_VERSION_MINOR) + "." +
                             std::to_string(BBSRM_VERSION_PATCH);
  EXPECT_EQ(stated, BBSRM_EXPECTED_VERSION);
  // With the header at 1.0.0 this is 1 * 10000 + 0 * 100 + 0 = 10000.
  EXPECT_EQ(bbsrm_version_number(), BBSRM_VERSION_MAJOR * 10000 + BBSRM_VERSION_MINOR * 100 + BBSRM_VERSION_PATCH);
  EXPECT_EQ(bbsrm::VersionNumber(), bbsrm::kVersionNumber);
  EXPECT_EQ(bbsrm::kVersionNumber, BBSRM_VERSION_NUMBER);
}

// ALICE 5, BOB 9, CAROL 5, DAVE 2, ERIN 5, with the numbers as key 1.
void FillUsers(bbsrm::File& file) {
  // A failed ASSERT returns from this function only, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop the test too. The order of insertion matters: ALICE, CAROL and
  // ERIN share the number 5, and the reads by key 1 list them in that order.
  const char* names[] = {"ALICE", "BOB", "CAROL", "DAVE", "ERIN"};
  const uint16_t numbers[] = {5, 9, 5, 2, 5};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(file.Insert(Entry(names[i], numbers[i])), bbsrm::Status::kSuccess);
}

// Pads the name to the full 6 bytes of key 0, since a shorter key value is refused. The name must
// not be longer than 6 characters.
std::vector<uint8_t> NameKey(const char* name) {
  std::vector<uint8_t> key(6, ' ');
  std::memcpy(key.data(), name, std::strlen(name));
  return key;
}

TEST(BbsrmCppTest, ReadsByRangeAndBackwardsDeletesAndSyncs) {
  ScratchFile scratch;
  const std::string name = scratch / "USERS.BTR";
  ASSERT_EQ(bbsrm::Create(name, NamesAndNumbers(), false), bbsrm::Status::kSuccess);
  bbsrm::File file;
  ASSERT_EQ(file.Open(name, bbsrm::OpenMode::kNormal), bbsrm::Status::kSuccess);
  ASSERT_NO_FATAL_FAILURE(FillUsers(file));
  EXPECT_EQ(file.KeyLength(0), 6u);
  EXPECT_EQ(file.KeyLength(1), 2u);
  // There is no key 2, and its length is given as 0.
  EXPECT_EQ(file.KeyLength(2), 0u);

  bbsrm::Record record;
  std::string order;
  // From "C" onwards, then backwards from the last.
  for (bbsrm::Status s = file.GetGreaterOrEqual(0, NameKey("C"), record); s == bbsrm::Status::kSuccess;
       s = file.GetNext(0, record)) {
    order += NameOf(record) + "|";
  }
  // The key value is "C" and five spaces. A space sorts below the letters, so the value falls
  // after BOB and before CAROL.
  EXPECT_EQ(order, "CAROL |DAVE  |ERIN  |");
  order.clear();
  for (bbsrm::Status s = file.GetLast(1, record); s == bbsrm::Status::kSuccess; s = file.GetPrevious(1, record)) {
    order += NameOf(record) + "|";
  }
  EXPECT_EQ(order, "BOB   |ERIN  |CAROL |ALICE |DAVE  |");  // the fives in reverse insertion order
  // The number 5 as the key's two bytes, low byte first.
  const std::vector<uint8_t> five = {5, 0};
  ASSERT_EQ(file.GetGreater(1, five, record), bbsrm::Status::kSuccess);
  EXPECT_EQ(NameOf(record), "BOB   ");
  ASSERT_EQ(file.GetLess(1, five, record), bbsrm::Status::kSuccess);
  EXPECT_EQ(NameOf(record), "DAVE  ");
  // Of the three fives the last inserted is found, which is ERIN. This read makes her current by
  // key 1, and the Delete below relies on that: the failed reads in between must leave the
  // position alone as well as the record.
  ASSERT_EQ(file.GetLessOrEqual(1, five, record), bbsrm::Status::kSuccess);
  EXPECT_EQ(NameOf(record), "ERIN  ");
  EXPECT_EQ(file.GetLess(0, NameKey("ALICE"), record), bbsrm::Status::kEndOfFile);
  EXPECT_EQ(file.GetGreater(0, NameKey("ERIN"), record), bbsrm::Status::kEndOfFile);
  EXPECT_EQ(file.GetGreater(0, {'E'}, record), bbsrm::Status::kKeyBufferTooShort);
  EXPECT_EQ(NameOf(record), "ERIN  ");  // failed reads left it

  // Delete the current record (ERIN, by key 1); the walk goes on from it.
  ASSERT_EQ(file.Delete(), bbsrm::Status::kSuccess);
  EXPECT_EQ(file.RecordCount(), 4u);
  // The deleted record still marks its place among the fives, so going back from it finds CAROL,
  // the five inserted before ERIN.
  ASSERT_EQ(file.GetPrevious(1, record), bbsrm::Status::kSuccess);
  EXPECT_EQ(NameOf(record), "CAROL ");
  EXPECT_EQ(file.GetEqual(0, NameKey("ERIN"), record), bbsrm::Status::kKeyNotFound);
  EXPECT_EQ(file.Sync(), bbsrm::Status::kSuccess);
  ASSERT_EQ(file.Close(), bbsrm::Status::kSuccess);
  EXPECT_EQ(file.Delete(), bbsrm::Status::kFileNotOpen);
  EXPECT_EQ(file.Sync(), bbsrm::Status::kFileNotOpen);
  EXPECT_EQ(file.GetLast(0, record), bbsrm::Status::kFileNotOpen);
  EXPECT_EQ(file.GetLessOrEqual(0, NameKey("A"), record), bbsrm::Status::kFileNotOpen);

  ASSERT_EQ(file.Open(name, bbsrm::OpenMode::kReadOnly), bbsrm::Status::kSuccess);
  EXPECT_EQ(file.RecordCount(), 4u);
  // A position does not outlast Close. After a new Open nothing is current, so there is nothing to
  // go back from.
  EXPECT_EQ(file.GetPrevious(0, record), bbsrm::Status::kInvalidPositioning);
  ASSERT_EQ(file.GetLast(0, record), bbsrm::Status::kSuccess);
  EXPECT_EQ(NameOf(record), "DAVE  ");
  // GetLast has just made DAVE current, so the refusal comes from the read-only mode and not from
  // a lack of position.
  EXPECT_EQ(file.Delete(), bbsrm::Status::kAccessDenied);
}

// Two handles on one file: a record changed or deleted by one since the
// other read it is not overwritten or deleted by the other.
TEST(BbsrmCppTest, ARecordChangedSinceItWasReadIsLeftAlone) {
  ScratchFile scratch;
  const std::string name = scratch / "USERS.BTR";
  bbsrm::Layout layout = NamesAndNumbers();
  // Without this flag the update of BOB from 9 to 10 would be refused as a change to a fixed key,
  // and the test would never reach a conflict.
  layout.segments[1].flags |= bbsrm::kKeyModifiable;
  ASSERT_EQ(bbsrm::Create(name, layout, false), bbsrm::Status::kSuccess);
  bbsrm::File first, second;
  ASSERT_EQ(first.Open(name, bbsrm::OpenMode::kNormal), bbsrm::Status::kSuccess);
  ASSERT_EQ(second.Open(name, bbsrm::OpenMode::kNormal), bbsrm::Status::kSuccess);
  ASSERT_NO_FATAL_FAILURE(FillUsers(first));
  bbsrm::Record record;
  ASSERT_EQ(first.GetEqual(0, NameKey("BOB"), record), bbsrm::Status::kSuccess);
  ASSERT_EQ(second.GetEqual(0, NameKey("BOB"), record), bbsrm::Status::kSuccess);
  ASSERT_EQ(second.Update(Entry("BOB", 10)), bbsrm::Status::kSuccess);
  // The first handle read BOB with 9 and the file now has 10. Neither its update nor its delete
  // may go through until it has read the record again.
  EXPECT_EQ(first.Update(Entry("BOB", 11)), bbsrm::Status::kRecordChanged);
  EXPECT_EQ(first.Delete(), bbsrm::Status::kRecordChanged);
  // Read again, it may.
  ASSERT_EQ(first.GetEqual(0, NameKey("BOB"), record), bbsrm::Status::kSuccess);
  // The 10 is the second handle's write; the refused 11 left no trace.
  EXPECT_EQ(record, Entry("BOB", 10));
  ASSERT_EQ(first.Delete(), bbsrm::Status::kSuccess);
  // The second handle's own update had kept the record current for it, but the first has deleted
  // the record since. The update must not bring it back.
  EXPECT_EQ(second.Update(Entry("BOB", 12)), bbsrm::Status::kRecordChanged);
  EXPECT_EQ(second.GetEqual(0, NameKey("BOB"), record), bbsrm::Status::kKeyNotFound);
  EXPECT_EQ(second.RecordCount(), 4u);
  EXPECT_STREQ(bbsrm::StatusText(bbsrm::Status::kRecordChanged), "record changed since it was read");
}

// Two files whose names differ only in letter case: opening a third
// spelling is refused, and why is the refusing thread's to read.
class TwinNames : public ::testing::Test {
 protected:
  // The second twin is created as Other.btr and then renamed through the file system, because the
  // library's own name rule would take the new spelling for the existing file. The file system
  // must tell letter cases apart for both to exist.
  void SetUp() override {
    for (const char* twin : {"Twin.btr", "Other.btr"}) {
      ASSERT_EQ(bbsrm::Create(scratch_ / twin, NamesAndNumbers(), false), bbsrm::Status::kSuccess);
    }
    fs::rename(scratch_ / "Other.btr", scratch_ / "tWIN.btr");
  }
  std::string Path(const char* name) { return scratch_ / name; }

  ScratchFile scratch_;
};

TEST_F(TwinNames, TheLastReasonIsTheCallingThreadsOwn) {
  bbsrm_file* file = nullptr;
  ASSERT_EQ(bbsrm_open(Path("TWIN.BTR").c_str(), BBSRM_OPEN_NORMAL, &file), BBSRM_INVALID_FILE_NAME);
  // Copied into a string at once, because the text behind the pointer is valid only until this
  // thread's next call of this kind.
  const std::string reason = bbsrm_last_reason();
  EXPECT_NE(reason.find("Twin.btr"), std::string::npos) << reason;
  EXPECT_NE(reason.find("tWIN.btr"), std::string::npos) << reason;
  EXPECT_EQ(bbsrm::LastReason(), reason);

  std::string otherBefore, otherRefused, otherAfter;
  // The strings are captured by reference and read only after join(), so the two threads do not
  // touch them at the same time.
  std::thread other([&] {
    otherBefore = bbsrm_last_reason();
    bbsrm::File opened;
    EXPECT_EQ(opened.Open(Path("twin.BTR"), bbsrm::OpenMode::kReadOnly), bbsrm::Status::kInvalidFileName);
    otherRefused = bbsrm::LastReason();
    // An exact spelling opens its file in spite of the twin, and this success clears the thread's
    // reason, as otherAfter shows.
    EXPECT_EQ(opened.Open(Path("Twin.btr"), bbsrm::OpenMode::kReadOnly), bbsrm::Status::kSuccess);
    otherAfter = bbsrm_last_reason();
  });
  other.join();
  EXPECT_EQ(otherBefore, "");
  EXPECT_NE(otherRefused.find("twin.BTR"), std::string::npos) << otherRefused;
  EXPECT_EQ(otherAfter, "");
  // The other thread's calls left this one's reason as it was.
  EXPECT_EQ(bbsrm_last_reason(), reason);
  // A Create refused by the same rule says so too; one that is not, clears it.
  EXPECT_EQ(bbsrm::Create(Path("TWIN.BTR"), NamesAndNumbers(), true), bbsrm::Status::kInvalidFileName);
  EXPECT_NE(bbsrm::LastReason().find("tWIN.btr"), std::string::npos) << bbsrm::LastReason();
  EXPECT_EQ(bbsrm::Create(Path("NEW.BTR"), NamesAndNumbers(), false), bbsrm::Status::kSuccess);
  EXPECT_STREQ(bbsrm_last_reason(), "");
}

struct sigaction BusAction() {
  // With a null new action, sigaction() only reports the current one and changes nothing.
  struct sigaction action {};
  sigaction(SIGBUS, nullptr, &action);
  return action;
}

// Compares the handler and the flags; the signal mask is left out.
bool SameAction(const struct sigaction& a, const struct sigaction& b) {
  return a.sa_sigaction == b.sa_sigaction && a.sa_flags == b.sa_flags;
}

// The library changes the process's signals only when asked; in a child,
// so that the guard asked for stays out of this process.
TEST(BbsrmCTest, TheMappingGuardIsTheHostsToAskFor) {
  ScratchFile scratch;
  const std::string name = scratch / "USERS.BTR";
  // The child's exit code tells which step failed. Codes 10 to 16 mean that a library call did not
  // return the expected status. Code 3 means that ordinary use changed the SIGBUS action, 4 that a
  // request refused for its unknown bit 0x80 changed it, and 5 that the accepted request did not.
  // Code 0 is reached only when asking a second time succeeds too.
  EXPECT_EXIT(
      {
        const struct sigaction before = BusAction();
        if (bbsrm::Create(name, NamesAndNumbers(), false) != bbsrm::Status::kSuccess) _exit(10);
        bbsrm_file* file = nullptr;
        if (bbsrm_open(name.c_str(), BBSRM_OPEN_NORMAL, &file) != BBSRM_SUCCESS) _exit(11);
        if (bbsrm_insert(file, Entry("ALICE", 1).data(), 8) != BBSRM_SUCCESS) _exit(12);
        if (bbsrm_close(file) != BBSRM_SUCCESS) _exit(13);
        if (!SameAction(BusAction(), before)) _exit(3);
        if (bbsrm_use_process_services(BBSRM_SERVICE_MAPPING_GUARD | 0x80) != BBSRM_INVALID_OPERATION) _exit(14);
        if (!SameAction(BusAction(), before)) _exit(4);
        if (bbsrm_use_process_services(BBSRM_SERVICE_MAPPING_GUARD) != BBSRM_SUCCESS) _exit(15);
        if (SameAction(BusAction(), before)) _exit(5);
        _exit(bbsrm::UseProcessServices(bbsrm::kServiceMappingGuard) == bbsrm::Status::kSuccess ? 0 : 16);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
