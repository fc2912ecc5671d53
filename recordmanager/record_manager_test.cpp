// Behaviour of the engine through its C++ interface, operation by operation.
#include "recordmanager/record_manager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

using testing::Bytes;
using testing::Copy;
using testing::Spec;
using testing::TempDirectory;

// 8-byte records: a unique 4-byte name, then a 2-byte binary number with
// duplicates, then two free bytes.
std::vector<uint8_t> SmallSpec() {
  return Spec(8, 512, 2, {{1, 4, kKeyModifiable, 0}, {5, 2, kKeyDuplicates | kKeyBinary | kKeyModifiable, 0}});
}

std::vector<uint8_t> Small(const std::string& name, uint16_t number, const std::string& tail = "..") {
  std::vector<uint8_t> record = Bytes(name);
  record.resize(record.size() + 2);
  StoreWordAt(&record[record.size() - 2], number);
  record.insert(record.end(), tail.begin(), tail.end());
  return record;
}

std::string Name(std::span<const uint8_t> record) { return std::string(record.begin(), record.begin() + 4); }

class RecordManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = directory / "SMALL.BTR";
    ASSERT_EQ(CreateFile(path, SmallSpec(), true), kSuccess);
    ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
  }

  std::vector<std::string> WalkKey(int key) {
    std::vector<std::string> names;
    std::span<const uint8_t> record;
    for (Status s = file->GetFirst(key, record); s == kSuccess; s = file->GetNext(key, record)) {
      names.push_back(Name(record));
    }
    return names;
  }

  TempDirectory directory;
  std::string path;
  std::unique_ptr<RecordFile> file;
};

TEST_F(RecordManagerTest, KeysOrderRecordsAndDuplicatesKeepInsertionOrder) {
  ASSERT_EQ(file->Insert(Small("dddd", 2)), kSuccess);
  ASSERT_EQ(file->Insert(Small("bbbb", 0x0100)), kSuccess);
  ASSERT_EQ(file->Insert(Small("aaaa", 2)), kSuccess);
  ASSERT_EQ(file->Insert(Small("cccc", 0x00FF)), kSuccess);
  EXPECT_EQ(WalkKey(0), (std::vector<std::string>{"aaaa", "bbbb", "cccc", "dddd"}));
  // Binary: 0x00FF < 0x0100, whatever the bytes' order; 2 twice in insertion order.
  EXPECT_EQ(WalkKey(1), (std::vector<std::string>{"dddd", "aaaa", "cccc", "bbbb"}));
}

// A unique number of two bytes, checked by a slot for each value while its
// order does not exist yet: a Get Equal answers from the check, and the
// Get Next after it goes on in key order from the record it found.
TEST(RecordManagerShortKeyTest, GetEqualBeforeTheOrderExistsPositionsAsTheOrderWould) {
  TempDirectory directory;
  const std::string path = directory / "NUMBERS.BTR";
  ASSERT_EQ(CreateFile(path, Spec(4, 512, 1, {{1, 2, kKeyBinary, 0}}), true), kSuccess);
  std::unique_ptr<RecordFile> file;
  ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
  auto record = [](uint16_t number, char tag) {
    std::vector<uint8_t> bytes(4, static_cast<uint8_t>(tag));
    StoreWordAt(bytes.data(), number);
    return bytes;
  };
  for (uint16_t number : {500, 7, 300, 0x0100, 9}) ASSERT_EQ(file->Insert(record(number, 'r')), kSuccess);
  std::vector<uint8_t> value(2);
  std::span<const uint8_t> got;
  StoreWordAt(value.data(), 8);
  EXPECT_EQ(file->GetEqual(0, value, got), kKeyNotFound);
  StoreWordAt(value.data(), 9);
  ASSERT_EQ(file->GetEqual(0, value, got), kSuccess);
  EXPECT_EQ(LoadWordAt(got.data()), 9);
  std::vector<uint16_t> after;
  while (file->GetNext(0, got) == kSuccess) after.push_back(LoadWordAt(got.data()));
  EXPECT_EQ(after, (std::vector<uint16_t>{0x0100, 300, 500}));
  // The same once the order exists.
  ASSERT_EQ(file->GetEqual(0, value, got), kSuccess);
  ASSERT_EQ(file->GetNext(0, got), kSuccess);
  EXPECT_EQ(LoadWordAt(got.data()), 0x0100);
}

TEST_F(RecordManagerTest, UniqueKeyRefusesDuplicateAndStoresNothing) {
  ASSERT_EQ(file->Insert(Small("aaaa", 1)), kSuccess);
  EXPECT_EQ(file->Insert(Small("aaaa", 2)), kDuplicateKey);
  EXPECT_EQ(file->Description().recordCount, 1u);
  ASSERT_EQ(file->Close(), kSuccess);
  ASSERT_EQ(OpenFile(path, kOpenNormal, file), kSuccess);
  EXPECT_EQ(WalkKey(1), (std::vector<std::string>{"aaaa"}));
}

// A load told how many records are coming makes its unique checks' tables
// at once: told before any check exists and told again once one does, the
// duplicates of records already there and of its own are still refused.
TEST_F(RecordManagerTest, InsertsToldAheadStillRefuseEveryDuplicate) {
  auto name = [](int n) {
    std::string text = "aaaa";
    for (int i = 3; i >= 0; --i, n /= 26) text[static_cast<size_t>(i)] = static_cast<char>('a' + n % 26);
    return text;
  };
  constexpr int kBefore = 3000;
  constexpr int kTold = 20000;
  file->ExpectInserts(kBefore);
  for (int n = 0; n < kBefore; ++n) ASSERT_EQ(file->Insert(Small(name(n * 7 % kTold), 1)), kSuccess) << n;
  file->ExpectInserts(kTold - kBefore);
  for (int n = kBefore; n < kTold; ++n) {
    ASSERT_EQ(file->Insert(Small(name(n * 7 % kTold), 2)), kSuccess) << n;
    if (n % 1000 == 0) {
      EXPECT_EQ(file->Insert(Small(name((n - kBefore) * 7 % kTold), 3)), kDuplicateKey) << n;
      EXPECT_EQ(file->Insert(Small(name(n * 7 % kTold), 3)), kDuplicateKey) << n;
    }
  }
  EXPECT_EQ(file->Description().recordCount, static_cast<uint32_t>(kTold));
}

TEST_F(RecordManagerTest, GetEqualFindsAndUpdateReplacesInPlace) {
  ASSERT_EQ(file->Insert(Small("aaaa", 1)), kSuccess);
  ASSERT_EQ(file->Insert(Small("bbbb", 2)), kSuccess);
  std::span<const uint8_t> record;
  EXPECT_EQ(file->GetEqual(0, Bytes("zzzz"), record), kKeyNotFound);
  ASSERT_EQ(file->GetEqual(0, Bytes("aaaa"), record), kSuccess);
  ASSERT_EQ(file->Update(Small("eeee", 9, "xy")), kSuccess);
  EXPECT_EQ(WalkKey(0), (std::vector<std::string>{"bbbb", "eeee"}));
  ASSERT_EQ(file->Close(), kSuccess);
  ASSERT_EQ(OpenFile(path, kOpenReadOnly, file), kSuccess);
  ASSERT_EQ(file->StepNext(record), kSuccess);
  EXPECT_EQ(Copy(record), Small("eeee", 9, "xy"));
  ASSERT_EQ(file->StepNext(record), kSuccess);
  EXPECT_EQ(Name(record), "bbbb");
  EXPECT_EQ(file->StepNext(record), kEndOfFile);
}

TEST_F(RecordManagerTest, PositioningRules) {
  std::span<const uint8_t> record;
  EXPECT_EQ(file->GetNext(0, record), kInvalidPositioning);
  EXPECT_EQ(file->Update(Small("aaaa", 1)), kInvalidPositioning);
  EXPECT_EQ(file->GetFirst(0, record), kEndOfFile);
  ASSERT_EQ(file->Insert(Small("aaaa", 1)), kSuccess);
  ASSERT_EQ(file->Insert(Small("bbbb", 1)), kSuccess);
  ASSERT_EQ(file->GetFirst(1, record), kSuccess);
  EXPECT_EQ(file->GetNext(0, record), kDifferentKeyNumber);
  EXPECT_EQ(file->GetFirst(2, record), kInvalidKeyNumber);
  EXPECT_EQ(file->GetFirst(-1, record), kInvalidKeyNumber);
  ASSERT_EQ(file->GetNext(1, record), kSuccess);
  EXPECT_EQ(Name(record), "bbbb");
  EXPECT_EQ(file->GetNext(1, record), kEndOfFile);
  EXPECT_EQ(file->Insert(Small("cccc", 1, "x")), kDataBufferLength);
}

TEST_F(RecordManagerTest, AllRecordsInKeyOrderAtOnce) {
  ASSERT_EQ(file->Insert(Small("dddd", 2)), kSuccess);
  ASSERT_EQ(file->Insert(Small("bbbb", 0x0100)), kSuccess);
  ASSERT_EQ(file->Insert(Small("aaaa", 2)), kSuccess);
  std::span<const uint8_t> record;
  ASSERT_EQ(file->GetFirst(1, record), kSuccess);
  const std::vector<std::vector<std::string>> orders = {{"aaaa", "bbbb", "dddd"}, {"dddd", "aaaa", "bbbb"}};
  for (int key : {0, 1}) {
    std::vector<const uint8_t*> places;
    ASSERT_EQ(file->RecordsInKeyOrder(key, places), kSuccess);
    std::vector<std::string> names;
    for (const uint8_t* place : places) names.push_back(Name(std::span<const uint8_t>(place, 8)));
    EXPECT_EQ(names, orders[static_cast<size_t>(key)]) << "key " << key;
  }
  // The position is the Get First's still.
  ASSERT_EQ(file->GetNext(1, record), kSuccess);
  EXPECT_EQ(Name(record), "aaaa");

  std::vector<const uint8_t*> places{nullptr};
  EXPECT_EQ(file->RecordsInKeyOrder(2, places), kInvalidKeyNumber);
  EXPECT_EQ(file->RecordsInKeyOrder(-1, places), kInvalidKeyNumber);
  EXPECT_TRUE(places.empty());
  ASSERT_EQ(file->Close(), kSuccess);
  EXPECT_EQ(file->RecordsInKeyOrder(0, places), kFileNotOpen);
}

}  // namespace
}  // namespace recordmanager
