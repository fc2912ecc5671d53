// The record manager as the call gate reaches it: parameter blocks built by
// hand, their areas mapped, and what comes back through them.
#include "platform/record_manager_interrupt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/address_map.h"
#include "platform/recordmanager/record_manager.h"
#include "platform/recordmanager/test_support.h"

namespace recordmanager {
namespace {

using platform::FarAddress;
using platform::ScopedMapping;

// Written out here instead of taken from interrupt_contract.h, so a code changed there shows up as
// a failing test.
constexpr uint16_t kOpen = 0, kClose = 1, kInsert = 2, kUpdate = 3, kGetEqual = 5, kGetNext = 6, kGetFirst = 12,
                   kCreate = 14, kStepNext = 24;

// 10-byte records keyed by a unique 6-byte name.
std::vector<uint8_t> NameSpec() { return testing::Spec(10, 1024, 1, {{1, 6, kKeyModifiable, 0}}); }

// The name must bring 6 characters, blanks included, for the default rest to fill the 10 bytes
// that NameSpec lays down.
std::vector<uint8_t> NameRecord(const std::string& name, const std::string& rest = "1234") {
  return testing::Bytes(name + rest);
}

// Offset before segment, each low byte first, as Address reads them back: segment 0x1234 with
// offset 0x0010 is stored as 10 00 34 12.
void PutAddress(std::array<uint8_t, 28>& block, size_t at, FarAddress address) {
  block[at] = static_cast<uint8_t>(address.offset);
  block[at + 1] = static_cast<uint8_t>(address.offset >> 8);
  block[at + 2] = static_cast<uint8_t>(address.segment);
  block[at + 3] = static_cast<uint8_t>(address.segment >> 8);
}

// The areas of one request, mapped for its length like the call gate does.
struct Areas {
  std::span<uint8_t> data;
  std::span<uint8_t> key;
  std::span<uint8_t> position;
};

// Plays the calling program: each test has its own directory and a zeroed position block. Zeros
// lack the handle's magic bytes, so a request that needs an open file gets kFileNotOpen until an
// Open succeeds.
class InterruptFaceTest : public ::testing::Test {
 protected:
  // Issues one request; returns its status, or -1 when none was stored.
  int Call(uint16_t operation, Areas areas, uint16_t& dataLength, int keyNumber, bool mapData = true,
           bool mapKey = true, bool mapPosition = true) {
    // The mappings end when Call returns. What carries an open file from one request to the next
    // is the handle bytes in the position block, not the address the block was mapped at.
    ScopedMapping data(areas.data), key(areas.key), position(areas.position);
    // A marker that stays in place when ServeInterrupt returns without storing a status.
    uint8_t statusWord[2] = {0xEE, 0xEE};
    ScopedMapping status(statusWord);
    std::array<uint8_t, 28> block{};
    FarAddress none{0x0004, 0x0000};  // maps to nothing
    PutAddress(block, 0, mapData ? data.address() : none);
    block[4] = static_cast<uint8_t>(dataLength);
    block[5] = static_cast<uint8_t>(dataLength >> 8);
    // ServeInterrupt needs all 128 bytes of the position block, which the address at byte 10
    // gives; from 38 bytes in, only 90 are left.
    PutAddress(block, 6, mapPosition ? platform::Advance(position.address(), 38) : none);
    PutAddress(block, 10, mapPosition ? position.address() : none);
    block[14] = static_cast<uint8_t>(operation);
    block[15] = static_cast<uint8_t>(operation >> 8);
    PutAddress(block, 16, mapKey ? key.address() : none);
    // The key length claims 255 bytes whatever the area holds, so the mapped size decides whether
    // a key fits.
    block[20] = 255;
    // One signed byte: -2 travels as 0xFE and ServeInterrupt widens it back to -2.
    block[21] = static_cast<uint8_t>(keyNumber);
    PutAddress(block, 22, status.address());
    block[26] = 0x76;
    block[27] = 0x61;
    ScopedMapping parameters(block);
    ServeInterrupt(parameters.address().segment, parameters.address().offset);
    // Read back after failures too, so a test can see that a refused request left the length
    // alone.
    dataLength = static_cast<uint16_t>(block[4] | (block[5] << 8));
    if (statusWord[0] == 0xEE && statusWord[1] == 0xEE) return -1;
    return static_cast<int16_t>(statusWord[0] | (statusWord[1] << 8));
  }

  // For requests on the fixture's own position block whose claimed length is the true size of the
  // data; the length that comes back is dropped.
  int Call(uint16_t operation, std::span<uint8_t> data, std::span<uint8_t> key, int keyNumber) {
    uint16_t length = static_cast<uint16_t>(data.size());
    return Call(operation, Areas{data, key, position}, length, keyNumber);
  }

  // FileName stops at the first blank, so the path itself must contain none.
  std::vector<uint8_t> FileNameKey(const std::string& name) {
    std::vector<uint8_t> key = testing::Bytes(name);
    key.push_back(' ');
    key.push_back(' ');
    return key;
  }

  // Key number 0 lets Create replace an existing file, while for Open the same field carries the
  // open mode. Afterwards the fixture's position block holds the handle.
  void CreateAndOpen() {
    std::vector<uint8_t> spec = NameSpec();
    std::vector<uint8_t> name = FileNameKey(path);
    ASSERT_EQ(Call(kCreate, spec, name, 0), kSuccess);
    std::vector<uint8_t> record(10);
    ASSERT_EQ(Call(kOpen, record, name, 0), kSuccess);
  }

  // The key buffer needs the full 6 bytes even though it brings nothing in, because ServeWrite
  // returns the record's key through it.
  void Insert(const std::string& name) {
    std::vector<uint8_t> record = NameRecord(name);
    std::vector<uint8_t> key(6);
    ASSERT_EQ(Call(kInsert, record, key, 0), kSuccess);
  }

  // Closes whatever the test left open before the directory member is destroyed. The status is not
  // checked: after a test that closed its file itself, it is kFileNotOpen.
  void TearDown() override {
    std::vector<uint8_t> none;
    Call(kClose, none, none, 0);
  }

  testing::TempDirectory directory;
  // Built from directory, which therefore has to be declared first.
  std::string path = directory / "NAMES.BTR";
  std::array<uint8_t, 128> position{};
};

TEST_F(InterruptFaceTest, ReadsCopyRecordLengthAndKeyBack) {
  CreateAndOpen();
  // Inserted against the alphabet, so ALPHA coming back first shows key order and not the order of
  // insertion.
  Insert("BRAVO ");
  Insert("ALPHA ");
  std::vector<uint8_t> data(40, 0xAA);
  std::vector<uint8_t> key(6, 0);
  uint16_t length = 40;
  ASSERT_EQ(Call(kGetFirst, Areas{data, key, position}, length, 0), kSuccess);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 10), NameRecord("ALPHA "));
  EXPECT_EQ(data[10], 0xAA);  // nothing past the record
  EXPECT_EQ(key, testing::Bytes("ALPHA "));

  // The read before left 10 here; a fresh 40 is what makes an untouched length visible after the
  // failing read below.
  length = 40;
  ASSERT_EQ(Call(kGetNext, Areas{data, key, position}, length, 0), kSuccess);
  EXPECT_EQ(key, testing::Bytes("BRAVO "));
  length = 40;
  EXPECT_EQ(Call(kGetNext, Areas{data, key, position}, length, 0), kEndOfFile);
  EXPECT_EQ(length, 40);  // a failed read leaves the length alone

  std::vector<uint8_t> sought = testing::Bytes("ALPHA ");
  length = 10;
  ASSERT_EQ(Call(kGetEqual, Areas{data, sought, position}, length, 0), kSuccess);
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 10), NameRecord("ALPHA "));
  // Padded to 6 bytes, or the request would fail with kKeyBufferTooShort before any search.
  std::vector<uint8_t> missing = testing::Bytes("ZULU  ");
  EXPECT_EQ(Call(kGetEqual, Areas{data, missing, position}, length, 0), kKeyNotFound);
}

TEST_F(InterruptFaceTest, ShortBuffersAreRefusedWithNothingWritten) {
  CreateAndOpen();
  Insert("ALPHA ");
  std::vector<uint8_t> data(10, 0xAA);
  // Larger than the span handed out, so that a write past its 5 bytes would show.
  std::array<uint8_t, 8> keyStorage;
  keyStorage.fill(0x55);
  std::span<uint8_t> shortKey(keyStorage.data(), 5);  // one byte short of the key

  uint16_t length = 10;
  // The data area is large enough here, yet it must stay untouched: ServeRead checks both buffers
  // before it reads a record.
  EXPECT_EQ(Call(kGetFirst, Areas{data, shortKey, position}, length, 0), kKeyBufferTooShort);
  EXPECT_EQ(data, std::vector<uint8_t>(10, 0xAA));
  EXPECT_EQ(keyStorage, (std::array<uint8_t, 8>{0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}));
  std::vector<uint8_t> key(6);
  length = 9;
  EXPECT_EQ(Call(kGetFirst, Areas{data, key, position}, length, 0), kDataBufferLength);
  EXPECT_EQ(data, std::vector<uint8_t>(10, 0xAA));
  EXPECT_EQ(length, 9);
  // The length may claim more than the area holds; the area decides.
  std::span<uint8_t> shortData(data.data(), 9);
  // Of the 200 bytes claimed, 9 resolve, one fewer than a record needs.
  length = 200;
  EXPECT_EQ(Call(kStepNext, Areas{shortData, key, position}, length, 0), kDataBufferLength);
  EXPECT_EQ(data, std::vector<uint8_t>(10, 0xAA));

  // Insert: the length must be the record length, and the key must fit.
  std::vector<uint8_t> record = NameRecord("BRAVO ");
  // The area holds all 10 bytes; the claimed length alone causes the refusal. A read accepts a
  // longer buffer, but a write needs exactly the record length.
  length = 9;
  EXPECT_EQ(Call(kInsert, Areas{record, key, position}, length, 0), kDataBufferLength);
  length = 10;
  EXPECT_EQ(Call(kInsert, Areas{record, shortKey, position}, length, 0), kKeyBufferTooShort);
  length = 10;
  // Also shows that the refused attempts stored nothing, since a second BRAVO would break the
  // unique key.
  EXPECT_EQ(Call(kInsert, Areas{record, key, position}, length, 0), kSuccess);
  EXPECT_EQ(key, testing::Bytes("BRAVO "));
}

TEST_F(InterruptFaceTest, StaleOrForgedPositionBlocksGetFileNotOpen) {
  CreateAndOpen();
  Insert("ALPHA ");
  std::array<uint8_t, 128> copy = position;
  std::vector<uint8_t> data(10), key(6), none;
  // Close wipes the position block, so the requests that follow fail on the missing magic bytes.
  ASSERT_EQ(Call(kClose, none, none, 0), kSuccess);
  EXPECT_EQ(Call(kStepNext, data, key, 0), kFileNotOpen);
  EXPECT_EQ(Call(kClose, none, none, 0), kFileNotOpen);

  // Reopened: the old copy names the same slot but an older generation.
  std::vector<uint8_t> name = FileNameKey(path);
  // RememberFile takes the first free slot and raises its generation, which leaves the saved copy
  // one behind.
  ASSERT_EQ(Call(kOpen, data, name, -2), kSuccess);
  std::array<uint8_t, 128> current = position;
  position = copy;
  EXPECT_EQ(Call(kStepNext, data, key, 0), kFileNotOpen);
  // Fails on the magic bytes, before a slot number is read from the block.
  position.fill(0xFF);
  EXPECT_EQ(Call(kStepNext, data, key, 0), kFileNotOpen);
  position = current;
  EXPECT_EQ(Call(kStepNext, data, key, 0), kSuccess);
}

TEST_F(InterruptFaceTest, UnresolvableAreas) {
  CreateAndOpen();
  Insert("ALPHA ");
  std::vector<uint8_t> data(10, 0xAA), key(6, 0);
  uint16_t length = 10;
  // An area that does not resolve becomes an empty span, so each case ends in the ordinary size or
  // handle check for that area.
  EXPECT_EQ(Call(kGetFirst, Areas{data, key, position}, length, 0, /*mapData=*/false), kDataBufferLength);
  EXPECT_EQ(Call(kGetFirst, Areas{data, key, position}, length, 0, true, /*mapKey=*/false), kKeyBufferTooShort);
  EXPECT_EQ(Call(kGetFirst, Areas{data, key, position}, length, 0, true, true, /*mapPosition=*/false), kFileNotOpen);
  EXPECT_EQ(data, std::vector<uint8_t>(10, 0xAA));
  std::vector<uint8_t> name = FileNameKey(path);
  // The name is checked before a file already open on the block is closed, so this refusal leaves
  // that file open.
  EXPECT_EQ(Call(kOpen, Areas{data, name, position}, length, 0, true, /*mapKey=*/false), kInvalidFileName);

  // A parameter block that does not resolve gets no answer at all.
  ServeInterrupt(0x0000, 0x0010);
  // Nor does one whose status word does not resolve; nothing else changes.
  std::array<uint8_t, 28> block{};
  block[14] = kStepNext;
  // Makes the status address 0000:0004, which maps to nothing.
  block[22] = 0x04;
  block[26] = 0x76;
  block[27] = 0x61;
  ScopedMapping parameters(block);
  std::array<uint8_t, 28> before = block;
  ServeInterrupt(parameters.address().segment, parameters.address().offset);
  EXPECT_EQ(block, before);
}

TEST_F(InterruptFaceTest, OperationCodesKeyNumbersAndOpenModes) {
  std::vector<uint8_t> data(10), key(6), none;
  std::vector<uint8_t> name = FileNameKey(path);
  EXPECT_EQ(Call(kOpen, data, name, 0), kFileNotFound);
  CreateAndOpen();
  // An unknown operation is turned away before the handle is looked up, so it would get this
  // answer without an open file as well.
  EXPECT_EQ(Call(99, data, key, 0), kInvalidOperation);
  EXPECT_EQ(Call(4, data, key, 0), kInvalidOperation);
  EXPECT_EQ(Call(kGetFirst, data, key, -1), kInvalidKeyNumber);  // 0xFF is -1
  EXPECT_EQ(Call(kGetFirst, data, key, 1), kInvalidKeyNumber);
  // The key number is valid, but the file holds no record yet.
  EXPECT_EQ(Call(kGetFirst, data, key, 0), kEndOfFile);
  // No read has succeeded on this open file, so there is no current record to update.
  EXPECT_EQ(Call(kUpdate, data, key, 0), kInvalidPositioning);
  ASSERT_EQ(Call(kClose, none, none, 0), kSuccess);

  std::array<uint8_t, 128> second{};
  uint16_t length = 10;
  // 5 is not an accepted open mode; the refusal leaves the second block zeroed and ready for the
  // next Open.
  EXPECT_EQ(Call(kOpen, Areas{data, name, second}, length, 5), kInvalidOperation);
  EXPECT_EQ(Call(kOpen, Areas{data, name, second}, length, -2), kSuccess);
  EXPECT_EQ(Call(kOpen, data, name, -2), kSuccess);  // two readers share
  std::vector<uint8_t> record = NameRecord("ALPHA ");
  // Mode -2 opens for reading only, so the buffers pass their checks and the engine refuses the
  // write.
  EXPECT_EQ(Call(kInsert, record, key, 0), kReadOnlyWrite);
  EXPECT_EQ(Call(kClose, Areas{none, none, second}, length, 0), kSuccess);
  EXPECT_EQ(Call(kClose, none, none, 0), kSuccess);
  EXPECT_EQ(Call(kOpen, data, name, -1), kSuccess);
  EXPECT_EQ(Call(kInsert, record, key, 0), kSuccess);
  EXPECT_EQ(Call(kClose, none, none, 0), kSuccess);
  // A new Open starts stepping at the beginning, so the first step returns the record inserted
  // under mode -1.
  EXPECT_EQ(Call(kOpen, data, name, -2), kSuccess);
  EXPECT_EQ(Call(kStepNext, data, key, 0), kSuccess);
  EXPECT_EQ(data, record);
}

TEST_F(InterruptFaceTest, CreateTakesTheNameUpToABlankAndKeyNumberDecidesReplacing) {
  std::vector<uint8_t> spec = NameSpec();
  std::vector<uint8_t> name = testing::Bytes(path + " trailing words");
  ASSERT_EQ(Call(kCreate, spec, name, 0), kSuccess);
  EXPECT_TRUE(std::filesystem::exists(path));
  // Only key number 0 asks ServeCreate to replace, so 1 keeps the existing file and fails.
  EXPECT_EQ(Call(kCreate, spec, name, 1), kCreateIoError);  // exists, not to be replaced
  std::vector<uint8_t> blank = testing::Bytes("   ");
  EXPECT_EQ(Call(kCreate, spec, blank, 0), kInvalidFileName);
  // Too short to describe the file and its key; the claimed length shrinks with the span.
  std::span<uint8_t> shortSpec(spec.data(), 20);
  EXPECT_EQ(Call(kCreate, shortSpec, name, 0), kDataBufferLength);
  // Create leaves nothing open on the block.
  std::vector<uint8_t> data(10), key(6);
  EXPECT_EQ(Call(kStepNext, data, key, 0), kFileNotOpen);
}

TEST_F(InterruptFaceTest, WrongInterfaceIdIsRefused) {
  // The interface id in the block stays 0 while the status address is good, so the refusal can be
  // stored although the request is never served.
  uint8_t statusWord[2] = {0xEE, 0xEE};
  ScopedMapping status(statusWord);
  std::array<uint8_t, 28> block{};
  block[14] = kStepNext;
  PutAddress(block, 22, status.address());
  ScopedMapping parameters(block);
  ServeInterrupt(parameters.address().segment, parameters.address().offset);
  EXPECT_EQ(statusWord[0] | (statusWord[1] << 8), kInvalidOperation);
}

// The Close of a file that a program ignoring the lock replaced must not
// pass for a Close that kept what was written.
TEST_F(InterruptFaceTest, ACloseAfterTheFileWasReplacedStopsTheProgram) {
  // Runs in a child process because the stop ends the program. The child's own exits are 3 for a
  // failed preparation and 0 or 1 for a Close that returned, which leaves 2 to mark the stop.
  EXPECT_EXIT(
      {
        CreateAndOpen();
        Insert("ALPHA ");
        if (CreateFile(directory / "OTHER.BTR", NameSpec(), false) != kSuccess) _exit(3);
        if (rename((directory / "OTHER.BTR").c_str(), path.c_str()) != 0) _exit(3);
        std::vector<uint8_t> none;
        _exit(Call(kClose, none, none, 0) == kSuccess ? 0 : 1);
      },
      ::testing::ExitedWithCode(2), "NAMES.BTR was cut short or replaced by another program while open");
}

// The counterpart of the test above: the name still leads to the open file, so the check in
// ServeClose lets the Close through.
TEST_F(InterruptFaceTest, ACloseOfAFileStillInPlaceCloses) {
  CreateAndOpen();
  Insert("ALPHA ");
  std::vector<uint8_t> none;
  EXPECT_EQ(Call(kClose, none, none, 0), kSuccess);
}

TEST_F(InterruptFaceTest, ARefusedLinkIsNamedOnStandardError) {
  std::string link = directory / "LINK.BTR";
  // The target does not exist, so the link dangles.
  ASSERT_EQ(symlink("nowhere", link.c_str()), 0);
  std::vector<uint8_t> spec = NameSpec();
  std::vector<uint8_t> name = FileNameKey(link);
  ::testing::internal::CaptureStderr();
  // WithReasonShown writes straight to the descriptor, which the capture redirects, so its line is
  // caught too.
  int status = Call(kCreate, spec, name, 0);
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, kInvalidFileName);
  EXPECT_NE(errors.find("LINK.BTR is a link to a missing file"), std::string::npos) << errors;
}

}  // namespace
}  // namespace recordmanager
