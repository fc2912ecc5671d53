// The record manager as the call gate reaches it: parameter blocks built by
// hand, their areas mapped, and what comes back through them.
#include "platform/record_manager_interrupt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/address_map.h"
#include "platform/record_manager_door.h"
#include "recordmanager/little_endian.h"
#include "recordmanager/record_manager.h"
#include "recordmanager/test_support.h"

namespace platform {
namespace {

using namespace recordmanager;
namespace testing = recordmanager::testing;

// 10-byte records keyed by a unique 6-byte name.
std::vector<uint8_t> NameSpec() { return testing::Spec(10, 1024, 1, {{1, 6, kKeyModifiable, 0}}); }

std::vector<uint8_t> NameRecord(const std::string& name, const std::string& rest = "1234") {
  return testing::Bytes(name + rest);
}

// Writes a far address as x86 keeps one in memory, offset word first and segment word two bytes
// after it, so it takes four bytes of the block from `at` on.
void PutAddress(std::array<uint8_t, 28>& block, size_t at, FarAddress address) {
  StoreWordAt(&block[at], address.offset);
  StoreWordAt(&block[at + 2], address.segment);
}

// The areas of one request, mapped for its length like the call gate does.
struct Areas {
  std::span<uint8_t> data;
  std::span<uint8_t> key;
  // Must be longer than 38 bytes, since Call also hands out an address that far into it.
  std::span<uint8_t> position;
};

// Each test has a directory and one position block of its own. An Open leaves its handle in that
// block, and the later requests find the file by it, so a test that holds two files open must
// bring a second block and pass it through Areas.
class InterruptFaceTest : public ::testing::Test {
 protected:
  // Issues one request; returns its status, or -1 when none was stored.
  int Call(uint16_t operation, Areas areas, uint16_t& dataLength, int keyNumber, bool mapData = true,
           bool mapKey = true, bool mapPosition = true) {
    // The mappings end when this function returns, so the addresses put into the block below hold
    // for this one request. A request that comes later gets fresh ones, and only the bytes of the
    // position block carry over.
    ScopedMapping data(areas.data), key(areas.key), position(areas.position);
    // 0xEEEE marks a status word that was never stored. Read as a signed word it would be -4370,
    // which no test expects as a status, so the two cases cannot be confused.
    uint8_t statusWord[2] = {0xEE, 0xEE};
    ScopedMapping status(statusWord);
    std::array<uint8_t, 28> block{};
    FarAddress none{0x0004, 0x0000};  // maps to nothing
    PutAddress(block, 0, mapData ? data.address() : none);
    StoreWordAt(&block[4], dataLength);
    // Both addresses derived from the position area are withheld together, so clearing mapPosition
    // leaves the request no way to reach the handle.
    PutAddress(block, 6, mapPosition ? platform::Advance(position.address(), 38) : none);
    PutAddress(block, 10, mapPosition ? position.address() : none);
    StoreWordAt(&block[14], operation);
    PutAddress(block, 16, mapKey ? key.address() : none);
    block[20] = 255;
    // A negative key number wraps into its byte: -2 goes in as 0xFE and -1 as 0xFF.
    block[21] = static_cast<uint8_t>(keyNumber);
    PutAddress(block, 22, status.address());
    // Without these two bytes a request is refused with kInvalidOperation, as
    // WrongInterfaceIdIsRefused shows by leaving them zero.
    block[26] = 0x76;
    block[27] = 0x61;
    ScopedMapping parameters(block);
    ServeInterrupt(parameters.address().segment, parameters.address().offset);
    // Taken back whatever the status, so a caller that reuses its variable has to set it again
    // before the next request: a read into 40 bytes that succeeds leaves 10 here.
    dataLength = LoadWordAt(&block[4]);
    if (statusWord[0] == 0xEE && statusWord[1] == 0xEE) return -1;
    return static_cast<int16_t>(LoadWordAt(statusWord));
  }

  // The short form claims exactly the size of the data area as its length, works on the fixture's
  // own position block and drops the length that comes back. Tests that look at the length, or lie
  // about it, use the long form.
  int Call(uint16_t operation, std::span<uint8_t> data, std::span<uint8_t> key, int keyNumber) {
    uint16_t length = static_cast<uint16_t>(data.size());
    return Call(operation, Areas{data, key, position}, length, keyNumber);
  }

  // The blanks end the name, because the name is taken only up to the first one. A path with a
  // blank inside it would be cut there.
  std::vector<uint8_t> FileNameKey(const std::string& name) {
    std::vector<uint8_t> key = testing::Bytes(name);
    key.push_back(' ');
    key.push_back(' ');
    return key;
  }

  // A failed ASSERT in a helper returns from the helper alone, so the test that called it goes on
  // and may report further failures that follow from the first.
  void CreateAndOpen() {
    std::vector<uint8_t> spec = NameSpec();
    std::vector<uint8_t> name = FileNameKey(path);
    ASSERT_EQ(Call(kOpCreate, spec, name, 0), kSuccess);
    std::vector<uint8_t> record(10);
    ASSERT_EQ(Call(kOpOpen, record, name, 0), kSuccess);
  }

  void Insert(const std::string& name) {
    std::vector<uint8_t> record = NameRecord(name);
    // Insert hands the key of the new record back through this area, so it needs all six bytes
    // even though nothing is put in beforehand.
    std::vector<uint8_t> key(6);
    ASSERT_EQ(Call(kOpInsert, record, key, 0), kSuccess);
  }

  // The status is ignored on purpose: a test may have closed its file already, or never opened
  // one, and then kFileNotOpen is the right answer.
  void TearDown() override {
    std::vector<uint8_t> none;
    Call(kOpClose, none, none, 0);
  }

  // Has to stay declared before path, whose initializer uses it: members are initialized in the
  // order of their declaration.
  testing::TempDirectory directory;
  std::string path = directory / "NAMES.BTR";
  std::array<uint8_t, 128> position{};
};

TEST_F(InterruptFaceTest, ReadsCopyRecordLengthAndKeyBack) {
  CreateAndOpen();
  // BRAVO goes in before ALPHA, so that reading ALPHA first can only come from the key order and
  // not from the order of insertion.
  Insert("BRAVO ");
  Insert("ALPHA ");
  // The area is 30 bytes longer than a record and filled with a pattern, so a write past the tenth
  // byte would show.
  std::vector<uint8_t> data(40, 0xAA);
  std::vector<uint8_t> key(6, 0);
  uint16_t length = 40;
  ASSERT_EQ(Call(kOpGetFirst, Areas{data, key, position}, length, 0), kSuccess);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 10), NameRecord("ALPHA "));
  EXPECT_EQ(data[10], 0xAA);  // nothing past the record
  EXPECT_EQ(key, testing::Bytes("ALPHA "));

  // The read before this one set the length to 10. It is put back to 40 so that the failing read
  // further down has a value to preserve that differs from the record length.
  length = 40;
  ASSERT_EQ(Call(kOpGetNext, Areas{data, key, position}, length, 0), kSuccess);
  EXPECT_EQ(key, testing::Bytes("BRAVO "));
  length = 40;
  EXPECT_EQ(Call(kOpGetNext, Areas{data, key, position}, length, 0), kEndOfFile);
  EXPECT_EQ(length, 40);  // a failed read leaves the length alone

  std::vector<uint8_t> sought = testing::Bytes("ALPHA ");
  length = 10;
  ASSERT_EQ(Call(kOpGetEqual, Areas{data, sought, position}, length, 0), kSuccess);
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 10), NameRecord("ALPHA "));
  std::vector<uint8_t> missing = testing::Bytes("ZULU  ");
  EXPECT_EQ(Call(kOpGetEqual, Areas{data, missing, position}, length, 0), kKeyNotFound);
}

TEST_F(InterruptFaceTest, ShortBuffersAreRefusedWithNothingWritten) {
  CreateAndOpen();
  Insert("ALPHA ");
  std::vector<uint8_t> data(10, 0xAA);
  std::array<uint8_t, 8> keyStorage;
  keyStorage.fill(0x55);
  // The span covers five bytes of an eight-byte array, so a sixth byte written by mistake would
  // land in the array and be seen by the comparison.
  std::span<uint8_t> shortKey(keyStorage.data(), 5);  // one byte short of the key

  uint16_t length = 10;
  EXPECT_EQ(Call(kOpGetFirst, Areas{data, shortKey, position}, length, 0), kKeyBufferTooShort);
  EXPECT_EQ(data, std::vector<uint8_t>(10, 0xAA));
  EXPECT_EQ(keyStorage, (std::array<uint8_t, 8>{0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}));
  std::vector<uint8_t> key(6);
  // The area holds ten bytes but the request admits to nine. The smaller of the two counts, and
  // nine is one short of the record.
  length = 9;
  EXPECT_EQ(Call(kOpGetFirst, Areas{data, key, position}, length, 0), kDataBufferLength);
  EXPECT_EQ(data, std::vector<uint8_t>(10, 0xAA));
  EXPECT_EQ(length, 9);
  // The length may claim more than the area holds; the area decides.
  std::span<uint8_t> shortData(data.data(), 9);
  length = 200;
  EXPECT_EQ(Call(kOpStepNext, Areas{shortData, key, position}, length, 0), kDataBufferLength);
  EXPECT_EQ(data, std::vector<uint8_t>(10, 0xAA));

  // Insert: the length must be the record length, and the key must fit.
  std::vector<uint8_t> record = NameRecord("BRAVO ");
  length = 9;
  EXPECT_EQ(Call(kOpInsert, Areas{record, key, position}, length, 0), kDataBufferLength);
  length = 10;
  EXPECT_EQ(Call(kOpInsert, Areas{record, shortKey, position}, length, 0), kKeyBufferTooShort);
  // The name is unique in this file, so success here also shows that the two refused Inserts
  // stored nothing: otherwise the answer would be kDuplicateKey.
  length = 10;
  EXPECT_EQ(Call(kOpInsert, Areas{record, key, position}, length, 0), kSuccess);
  EXPECT_EQ(key, testing::Bytes("BRAVO "));
}

TEST_F(InterruptFaceTest, StaleOrForgedPositionBlocksGetFileNotOpen) {
  CreateAndOpen();
  Insert("ALPHA ");
  // Taken while the file is open, so it still carries a handle after the Close.
  std::array<uint8_t, 128> copy = position;
  std::vector<uint8_t> data(10), key(6), none;
  ASSERT_EQ(Call(kOpClose, none, none, 0), kSuccess);
  EXPECT_EQ(Call(kOpStepNext, data, key, 0), kFileNotOpen);
  EXPECT_EQ(Call(kOpClose, none, none, 0), kFileNotOpen);

  // Reopened: the old copy names the same slot but an older generation.
  std::vector<uint8_t> name = FileNameKey(path);
  ASSERT_EQ(Call(kOpOpen, data, name, -2), kSuccess);
  std::array<uint8_t, 128> current = position;
  position = copy;
  EXPECT_EQ(Call(kOpStepNext, data, key, 0), kFileNotOpen);
  // A block full of bytes that no Open wrote must be refused like a stale one, not taken for a
  // slot.
  position.fill(0xFF);
  EXPECT_EQ(Call(kOpStepNext, data, key, 0), kFileNotOpen);
  // With the right bytes back the file answers again: the handle lives entirely in the block, and
  // the refused requests did the open file no harm.
  position = current;
  EXPECT_EQ(Call(kOpStepNext, data, key, 0), kSuccess);
}

// An area that does not resolve is answered like one that is too small, each with the status that
// belongs to it, while the status word itself can still be reached.
TEST_F(InterruptFaceTest, UnresolvableAreas) {
  CreateAndOpen();
  Insert("ALPHA ");
  std::vector<uint8_t> data(10, 0xAA), key(6, 0);
  uint16_t length = 10;
  EXPECT_EQ(Call(kOpGetFirst, Areas{data, key, position}, length, 0, /*mapData=*/false), kDataBufferLength);
  EXPECT_EQ(Call(kOpGetFirst, Areas{data, key, position}, length, 0, true, /*mapKey=*/false), kKeyBufferTooShort);
  EXPECT_EQ(Call(kOpGetFirst, Areas{data, key, position}, length, 0, true, true, /*mapPosition=*/false), kFileNotOpen);
  EXPECT_EQ(data, std::vector<uint8_t>(10, 0xAA));
  std::vector<uint8_t> name = FileNameKey(path);
  // The key area is missing as before, but Open expects the file name there, so the status is the
  // one for a bad name and not the one for a short key.
  EXPECT_EQ(Call(kOpOpen, Areas{data, name, position}, length, 0, true, /*mapKey=*/false), kInvalidFileName);

  // A parameter block that does not resolve gets no answer at all.
  ServeInterrupt(0x0000, 0x0010);
  // Nor does one whose status word does not resolve; nothing else changes.
  std::array<uint8_t, 28> block{};
  // The operation is a little-endian word at 14. Its high byte stays zero, so setting the low byte
  // is enough.
  block[14] = kOpStepNext;
  // Makes the status address 0000:0004, the same one Call uses for an area that maps to nothing.
  block[22] = 0x04;
  block[26] = 0x76;
  block[27] = 0x61;
  ScopedMapping parameters(block);
  // The comparison covers the data length at offset 4 too, which a request that is served would
  // write back.
  std::array<uint8_t, 28> before = block;
  ServeInterrupt(parameters.address().segment, parameters.address().offset);
  EXPECT_EQ(block, before);
}

TEST_F(InterruptFaceTest, OperationCodesKeyNumbersAndOpenModes) {
  std::vector<uint8_t> data(10), key(6), none;
  std::vector<uint8_t> name = FileNameKey(path);
  EXPECT_EQ(Call(kOpOpen, data, name, 0), kFileNotFound);
  CreateAndOpen();
  EXPECT_EQ(Call(99, data, key, 0), kInvalidOperation);
  EXPECT_EQ(Call(4, data, key, 0), kInvalidOperation);
  EXPECT_EQ(Call(kOpGetFirst, data, key, -1), kInvalidKeyNumber);  // 0xFF is -1
  // The file has a single key, number 0, so 1 is the first number out of range.
  EXPECT_EQ(Call(kOpGetFirst, data, key, 1), kInvalidKeyNumber);
  EXPECT_EQ(Call(kOpGetFirst, data, key, 0), kEndOfFile);
  // Update works on the current record, and the Get First that met an empty file has not
  // established one.
  EXPECT_EQ(Call(kOpUpdate, data, key, 0), kInvalidPositioning);
  ASSERT_EQ(Call(kOpClose, none, none, 0), kSuccess);

  std::array<uint8_t, 128> second{};
  uint16_t length = 10;
  // Open takes its mode from the key number. This test sees 0, -1 and -2 accepted, while 5 is
  // refused and leaves `second` free for the Open that follows.
  EXPECT_EQ(Call(kOpOpen, Areas{data, name, second}, length, 5), kInvalidOperation);
  EXPECT_EQ(Call(kOpOpen, Areas{data, name, second}, length, -2), kSuccess);
  EXPECT_EQ(Call(kOpOpen, data, name, -2), kSuccess);  // two readers share
  std::vector<uint8_t> record = NameRecord("ALPHA ");
  EXPECT_EQ(Call(kOpInsert, record, key, 0), kReadOnlyWrite);
  EXPECT_EQ(Call(kOpClose, Areas{none, none, second}, length, 0), kSuccess);
  EXPECT_EQ(Call(kOpClose, none, none, 0), kSuccess);
  // Both readers have to be closed before this. Mode -1 allows writing, as the Insert after it
  // shows, where -2 gave kReadOnlyWrite.
  EXPECT_EQ(Call(kOpOpen, data, name, -1), kSuccess);
  EXPECT_EQ(Call(kOpInsert, record, key, 0), kSuccess);
  EXPECT_EQ(Call(kOpClose, none, none, 0), kSuccess);
  EXPECT_EQ(Call(kOpOpen, data, name, -2), kSuccess);
  EXPECT_EQ(Call(kOpStepNext, data, key, 0), kSuccess);
  // The record is read through a new Open, so it has come from the file and not from anything the
  // writing handle kept.
  EXPECT_EQ(data, record);
}

TEST_F(InterruptFaceTest, CreateTakesTheNameUpToABlankAndKeyNumberDecidesReplacing) {
  std::vector<uint8_t> spec = NameSpec();
  // No padding is added here: the blank before "trailing" must end the name, which the check for a
  // file at exactly `path` confirms.
  std::vector<uint8_t> name = testing::Bytes(path + " trailing words");
  ASSERT_EQ(Call(kOpCreate, spec, name, 0), kSuccess);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(Call(kOpCreate, spec, name, 1), kCreateIoError);  // exists, not to be replaced
  std::vector<uint8_t> blank = testing::Bytes("   ");
  EXPECT_EQ(Call(kOpCreate, spec, blank, 0), kInvalidFileName);
  // Cut to 20 bytes the specification is incomplete, and it gets the same status as a record area
  // that is too short.
  std::span<uint8_t> shortSpec(spec.data(), 20);
  EXPECT_EQ(Call(kOpCreate, shortSpec, name, 0), kDataBufferLength);
  // Create leaves nothing open on the block.
  std::vector<uint8_t> data(10), key(6);
  EXPECT_EQ(Call(kOpStepNext, data, key, 0), kFileNotOpen);
}

// Everything but the two bytes at 26 and 27 is in order. Since the status address resolves, the
// refusal is reported there, unlike a request whose status word cannot be reached.
TEST_F(InterruptFaceTest, WrongInterfaceIdIsRefused) {
  uint8_t statusWord[2] = {0xEE, 0xEE};
  ScopedMapping status(statusWord);
  std::array<uint8_t, 28> block{};
  block[14] = kOpStepNext;
  PutAddress(block, 22, status.address());
  ScopedMapping parameters(block);
  ServeInterrupt(parameters.address().segment, parameters.address().offset);
  EXPECT_EQ(LoadWordAt(statusWord), kInvalidOperation);
}

// The Close of a file that a program ignoring the lock replaced must not
// pass for a Close that kept what was written.
TEST_F(InterruptFaceTest, ACloseAfterTheFileWasReplacedStopsTheProgram) {
  // The block runs in a child process that Close itself must end with code 2 and the message
  // below. The other codes tell what went wrong instead: 0 for a Close that claimed success, 1 for
  // one that returned another status, 3 for a setup step that failed. The rename gives the name to
  // a different file while the open descriptor still refers to the old one.
  EXPECT_EXIT(
      {
        CreateAndOpen();
        Insert("ALPHA ");
        if (CreateFile(directory / "OTHER.BTR", NameSpec(), false) != kSuccess) _exit(3);
        if (rename((directory / "OTHER.BTR").c_str(), path.c_str()) != 0) _exit(3);
        std::vector<uint8_t> none;
        _exit(Call(kOpClose, none, none, 0) == kSuccess ? 0 : 1);
      },
      ::testing::ExitedWithCode(2), "NAMES.BTR was cut short or replaced by another program while open");
}

// The counterpart of the test before it: the same steps without the rename must end in an ordinary
// Close, so the check does not stop programs that did nothing wrong.
TEST_F(InterruptFaceTest, ACloseOfAFileStillInPlaceCloses) {
  CreateAndOpen();
  Insert("ALPHA ");
  std::vector<uint8_t> none;
  EXPECT_EQ(Call(kOpClose, none, none, 0), kSuccess);
}

// A copy told of the file it copies takes the records in as any file
// would: each once, duplicates refused, in key order afterwards. Told of
// files not open, or of itself, nothing happens.
TEST_F(InterruptFaceTest, ACopyToldOfItsModelTakesItsRecordsAsBefore) {
  CreateAndOpen();
  std::vector<std::string> names;
  // Each name is one letter and the five characters "NAME ", which fills the six-byte key exactly:
  // "ANAME " up to "ZNAME ".
  for (char first = 'A'; first <= 'Z'; ++first) names.push_back(std::string(1, first) + "NAME ");
  for (const std::string& name : names) Insert(name);
  const std::string copy = directory / "COPY.BTR";
  std::array<uint8_t, 128> copyPosition{};
  std::vector<uint8_t> spec = NameSpec(), copyName = FileNameKey(copy), record(10);
  uint16_t length = static_cast<uint16_t>(spec.size());
  ASSERT_EQ(Call(kOpCreate, Areas{spec, copyName, copyPosition}, length, 0), kSuccess);
  length = 10;
  ASSERT_EQ(Call(kOpOpen, Areas{record, copyName, copyPosition}, length, 0), kSuccess);
  PositionBlock notOpen{};
  ExpectCopyOf(notOpen, copyPosition);
  ExpectCopyOf(copyPosition, copyPosition);
  ExpectCopyOf(position, copyPosition);
  std::vector<uint8_t> key(6);
  // The records arrive from Z down to A, the reverse of how the model received them, so the sorted
  // walk below cannot be owed to the order of arrival.
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    record = NameRecord(*name);
    length = 10;
    ASSERT_EQ(Call(kOpInsert, Areas{record, key, copyPosition}, length, 0), kSuccess) << *name;
  }
  // This is "DNAME " again with other bytes after the key. The model's own record ends in 1234, so
  // the refusal has to rest on the key alone.
  record = NameRecord(names[3], "5678");
  length = 10;
  EXPECT_EQ(Call(kOpInsert, Areas{record, key, copyPosition}, length, 0), kDuplicateKey);
  std::vector<std::string> walked;
  length = 10;
  // The loop ends at any status but success, so a read that fails early leaves `walked` short and
  // the comparison with `names` catches it.
  for (int status = Call(kOpGetFirst, Areas{record, key, copyPosition}, length, 0); status == kSuccess;
       status = Call(kOpGetNext, Areas{record, key, copyPosition}, length, 0)) {
    walked.push_back(std::string(key.begin(), key.end()));
    length = 10;
  }
  EXPECT_EQ(walked, names);
  std::vector<uint8_t> none;
  length = 0;
  EXPECT_EQ(Call(kOpClose, Areas{none, none, copyPosition}, length, 0), kSuccess);
}

// Through the door, by the blocks the Opens filled in: the copy takes its
// model's mode when it is the file its Create made, and keeps its own, with
// one line saying so, when another file has taken its name since.
TEST_F(InterruptFaceTest, TheDoorGivesTheModelsModeOnlyToTheFileTheCreateMade) {
  CreateAndOpen();
  // An unusual mode that no common umask would leave on a new file, so finding it on the copy
  // means it was carried over from the model.
  ASSERT_EQ(chmod(path.c_str(), 0604), 0);
  const std::string copy = directory / "COPY.BTR", other = directory / "OTHER.BTR";
  PositionBlock copyPosition{};
  std::vector<uint8_t> spec = NameSpec(), copyName = FileNameKey(copy), record(10), none;
  auto createAndOpen = [&](bool swap) {
    uint16_t length = static_cast<uint16_t>(spec.size());
    ASSERT_EQ(Call(kOpCreate, Areas{spec, copyName, copyPosition}, length, 0), kSuccess);
    // Renaming between Create and Open is what matters: the name is the same, but the file that
    // gets opened is not the one the Create made.
    if (swap) {
      ASSERT_EQ(rename(other.c_str(), copy.c_str()), 0);
    }
    length = 10;
    ASSERT_EQ(Call(kOpOpen, Areas{record, copyName, copyPosition}, length, 0), kSuccess);
  };
  auto close = [&] {
    uint16_t length = 0;
    EXPECT_EQ(Call(kOpClose, Areas{none, none, copyPosition}, length, 0), kSuccess);
  };
  auto modeOf = [](const std::string& name) {
    struct stat st {};
    EXPECT_EQ(stat(name.c_str(), &st), 0);
    // Drops the file type bits and keeps the permissions with the set-id and sticky bits, so the
    // result compares directly with a chmod value.
    return st.st_mode & 07777;
  };

  createAndOpen(false);
  ::testing::internal::CaptureStderr();
  GiveCopyTheOwnerOf(position, copyPosition);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(modeOf(copy), 0604u);
  close();

  ASSERT_EQ(CreateFile(other, NameSpec(), false), kSuccess);
  // Must differ from the model's 0604, or the later check could not tell a mode that was kept from
  // one that was copied.
  ASSERT_EQ(chmod(other.c_str(), 0666), 0);
  // COPY.BTR still exists from the first round. Create with key number 0 replaces it, where 1
  // would be refused, and then OTHER.BTR is moved over the result.
  createAndOpen(true);
  ::testing::internal::CaptureStderr();
  GiveCopyTheOwnerOf(position, copyPosition);
  std::string errors = ::testing::internal::GetCapturedStderr();
  // Searched for and not compared whole, since what stands before the colon is not part of this
  // test. The count of line ends below makes sure that nothing more was printed.
  EXPECT_NE(errors.find(": " + copy +
                        " is not the file this program created under that name; it keeps its own owner and mode, "
                        "not those of " +
                        path + " (status 11)\n"),
            std::string::npos)
      << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  EXPECT_EQ(modeOf(copy), 0666u);

  // Blocks that hold no open file, or the same one twice: nothing to do.
  PositionBlock notOpen{};
  ::testing::internal::CaptureStderr();
  GiveCopyTheOwnerOf(notOpen, copyPosition);
  GiveCopyTheOwnerOf(position, notOpen);
  GiveCopyTheOwnerOf(copyPosition, copyPosition);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(modeOf(copy), 0666u);
  close();
}

TEST_F(InterruptFaceTest, ARefusedLinkIsNamedOnStandardError) {
  std::string link = directory / "LINK.BTR";
  // The target does not exist, so a Create that followed the link would make a file somewhere
  // other than the name it was given.
  ASSERT_EQ(symlink("nowhere", link.c_str()), 0);
  std::vector<uint8_t> spec = NameSpec();
  std::vector<uint8_t> name = FileNameKey(link);
  ::testing::internal::CaptureStderr();
  int status = Call(kOpCreate, spec, name, 0);
  std::string errors = ::testing::internal::GetCapturedStderr();
  // A blank name gets this status too, so only the line on standard error tells the user that a
  // link was the cause.
  EXPECT_EQ(status, kInvalidFileName);
  EXPECT_NE(errors.find("LINK.BTR is a link to a missing file"), std::string::npos) << errors;
}

}  // namespace
}  // namespace platform
