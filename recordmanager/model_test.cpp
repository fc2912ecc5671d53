// Long random runs of operations, each checked against a plain model of what
// the record manager promises: records in insertion order, keys ordered by
// value and then by physical place, null keys left out, unique keys refused,
// one position per open. The file is closed and opened again along the way,
// and after that it must hold exactly what the model holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "recordmanager/key_index.h"
#include "recordmanager/record_manager.h"
#include "recordmanager/test_support.h"

namespace recordmanager {
namespace {

using Record = std::vector<uint8_t>;

struct ModelKey {
  std::vector<KeySegment> segments;
  bool duplicates = false;
  bool modifiable = false;
  bool nullable = false;
};

std::vector<ModelKey> KeysOf(const FileDescription& description) {
  std::vector<ModelKey> keys;
  bool startNew = true;
  for (const KeySegment& segment : description.segments) {
    if (startNew) {
      keys.emplace_back();
      keys.back().duplicates = segment.flags & kKeyDuplicates;
      keys.back().modifiable = segment.flags & kKeyModifiable;
    }
    keys.back().segments.push_back(segment);
    keys.back().nullable = keys.back().nullable || (segment.flags & kKeyNull);
    startNew = !(segment.flags & kKeySegmented);
  }
  return keys;
}

// A segment's bytes in the order they compare: binary segments are
// little-endian integers, so their most significant byte comes first.
Record Comparable(const ModelKey& key, const Record& record) {
  Record bytes;
  for (const KeySegment& segment : key.segments) {
    Record part(record.begin() + segment.position - 1, record.begin() + segment.position - 1 + segment.length);
    if (segment.flags & kKeyBinary) std::reverse(part.begin(), part.end());
    bytes.insert(bytes.end(), part.begin(), part.end());
  }
  return bytes;
}

Record Value(const ModelKey& key, const Record& record) {
  Record bytes;
  for (const KeySegment& segment : key.segments) {
    bytes.insert(bytes.end(), record.begin() + segment.position - 1,
                 record.begin() + segment.position - 1 + segment.length);
  }
  return bytes;
}

bool IsNull(const ModelKey& key, const Record& record) {
  if (!key.nullable) return false;
  for (const KeySegment& segment : key.segments) {
    for (int i = 0; i < segment.length; ++i) {
      if (record[segment.position - 1 + i] != segment.nullValue) return false;
    }
  }
  return true;
}

class Model {
 public:
  static constexpr int kNone = -1;
  static constexpr int kStep = -1;
  static constexpr int kAny = -2;

  explicit Model(std::vector<ModelKey> keys) : keys_(std::move(keys)) {}

  const std::vector<Record>& records() const { return records_; }
  void Reopened() { current_ = kNone, positioned_ = kStep; }

  std::vector<size_t> Order(size_t k) const {
    std::vector<size_t> order;
    for (size_t i = 0; i < records_.size(); ++i) {
      if (!IsNull(keys_[k], records_[i])) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return Comparable(keys_[k], records_[a]) < Comparable(keys_[k], records_[b]);
    });
    return order;
  }

  Status Insert(const Record& record) {
    if (Clashes(record, kNone)) return kDuplicateKey;
    records_.push_back(record);
    current_ = static_cast<int>(records_.size() - 1);
    positioned_ = kAny;
    return kSuccess;
  }

  Status Update(const Record& record) {
    if (current_ == kNone) return kInvalidPositioning;
    for (const ModelKey& key : keys_) {
      if (!key.modifiable && Value(key, record) != Value(key, records_[current_])) return kKeyNotModifiable;
    }
    if (Clashes(record, current_)) return kDuplicateKey;
    records_[current_] = record;
    return kSuccess;
  }

  Status GetFirst(int k, const Record*& record) {
    std::vector<size_t> order = Order(k);
    if (order.empty()) return kEndOfFile;
    return Position(order[0], k, record);
  }

  Status GetNext(int k, const Record*& record) {
    if (current_ == kNone) return kInvalidPositioning;
    if (positioned_ != kAny && positioned_ != k) return kDifferentKeyNumber;
    Record here = Comparable(keys_[k], records_[current_]);
    for (size_t i : Order(k)) {
      Record there = Comparable(keys_[k], records_[i]);
      if (there > here || (there == here && static_cast<int>(i) > current_)) return Position(i, k, record);
    }
    return kEndOfFile;
  }

  Status GetEqual(int k, const Record& value, const Record*& record) {
    for (size_t i : Order(k)) {
      if (Value(keys_[k], records_[i]) == value) return Position(i, k, record);
    }
    return kKeyNotFound;
  }

  Status StepNext(const Record*& record) {
    size_t next = current_ == kNone ? 0 : static_cast<size_t>(current_) + 1;
    if (next >= records_.size()) return kEndOfFile;
    return Position(next, kStep, record);
  }

 private:
  bool Clashes(const Record& record, int self) const {
    for (const ModelKey& key : keys_) {
      if (key.duplicates || IsNull(key, record)) continue;
      for (size_t i = 0; i < records_.size(); ++i) {
        if (static_cast<int>(i) == self || IsNull(key, records_[i])) continue;
        if (Value(key, records_[i]) == Value(key, record)) return true;
      }
    }
    return false;
  }

  Status Position(size_t i, int k, const Record*& record) {
    current_ = static_cast<int>(i);
    positioned_ = k;
    record = &records_[i];
    return kSuccess;
  }

  std::vector<ModelKey> keys_;
  std::vector<Record> records_;
  int current_ = kNone;
  int positioned_ = kStep;
};

// Makes records whose key fields come from small alphabets, so that equal
// values, null values and clashes are frequent.
class RecordMaker {
 public:
  RecordMaker(const FileDescription& description, uint32_t seed) : description_(description), random_(seed) {}

  Record Make() {
    Record record(description_.recordLength);
    for (uint8_t& byte : record) byte = static_cast<uint8_t>(random_());
    for (const KeySegment& segment : description_.segments) Fill(segment, record);
    return record;
  }

  // Changes some key fields of `record`, and sometimes other bytes only.
  Record Vary(Record record) {
    for (const KeySegment& segment : description_.segments) {
      if (random_() % 3 == 0) Fill(segment, record);
    }
    record[random_() % record.size()] ^= 0x5A;
    return record;
  }

  uint32_t Next(uint32_t bound) { return random_() % bound; }

 private:
  void Fill(const KeySegment& segment, Record& record) {
    uint8_t* bytes = &record[segment.position - 1];
    if ((segment.flags & kKeyNull) && random_() % 4 == 0) {
      std::fill(bytes, bytes + segment.length, segment.nullValue);
      return;
    }
    for (int i = 0; i < segment.length; ++i) {
      bytes[i] = static_cast<uint8_t>(i < 2 ? "ABCD\x01\xFF"[random_() % 6] : ' ');
    }
  }

  FileDescription description_;
  std::mt19937 random_;
};

class ModelRun {
 public:
  ModelRun(const std::string& path, std::vector<uint8_t> spec, uint32_t seed) : path_(path), seed_(seed) {
    EXPECT_EQ(CreateFile(path_, spec, true), kSuccess);
    EXPECT_EQ(OpenFile(path_, kOpenNormal, file_), kSuccess);
    model_ = std::make_unique<Model>(KeysOf(file_->Description()));
    maker_ = std::make_unique<RecordMaker>(file_->Description(), seed);
  }

  void Run(int steps) {
    for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
      SCOPED_TRACE("seed " + std::to_string(seed_) + " step " + std::to_string(step));
      Step();
    }
    Reopen(kOpenReadOnly);
  }

  // Writes only, so that the unique keys are checked before anything asks
  // for their order; then a walk by one key after another, with more
  // writes between, each the first request for that key's order.
  void RunWritesBeforeWalks(int steps) {
    const int keys = file_->Description().keyCount;
    for (int k = 0; k < keys && !::testing::Test::HasFailure(); ++k) {
      for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
        SCOPED_TRACE("seed " + std::to_string(seed_) + " key " + std::to_string(k) + " step " + std::to_string(step));
        Write(maker_->Next(3) == 0);
      }
      SCOPED_TRACE("walk by key " + std::to_string(k));
      WalkInStep(k);
    }
    Reopen(kOpenReadOnly);
  }

 private:
  void Write(bool update) {
    if (!update) {
      Record record = maker_->Make();
      Expect(file_->Insert(record), readOnly_ ? kReadOnlyWrite : model_->Insert(record));
      return;
    }
    if (model_->records().empty()) return;
    const Record& base = model_->records()[maker_->Next(static_cast<uint32_t>(model_->records().size()))];
    Record record = maker_->Vary(base);
    Expect(file_->Update(record), readOnly_ ? kReadOnlyWrite : model_->Update(record));
  }

  void WalkInStep(int k) {
    std::span<const uint8_t> got;
    const Record* expected = nullptr;
    Status status = file_->GetFirst(k, got);
    Compare(
        status, got, [&] { return model_->GetFirst(k, expected); }, expected);
    while (status == kSuccess && !::testing::Test::HasFailure()) {
      status = file_->GetNext(k, got);
      Compare(
          status, got, [&] { return model_->GetNext(k, expected); }, expected);
    }
  }

  void Step() {
    int keys = file_->Description().keyCount;
    int k = static_cast<int>(maker_->Next(static_cast<uint32_t>(keys)));
    std::span<const uint8_t> got;
    const Record* expected = nullptr;
    switch (maker_->Next(21)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
        Write(false);
        return;
      case 6:
      case 7:
      case 8:
        Write(true);
        return;
      case 9:
        Compare(
            file_->GetFirst(k, got), got, [&] { return model_->GetFirst(k, expected); }, expected);
        return;
      case 10:
      case 11:
      case 12:
      case 13: {
        int nextKey = maker_->Next(8) == 0 ? static_cast<int>(maker_->Next(static_cast<uint32_t>(keys))) : lastKey_;
        Compare(
            file_->GetNext(nextKey, got), got, [&] { return model_->GetNext(nextKey, expected); }, expected);
        return;
      }
      case 14:
      case 15: {
        Record value;
        if (!model_->records().empty() && maker_->Next(4) != 0) {
          const Record& some = model_->records()[maker_->Next(static_cast<uint32_t>(model_->records().size()))];
          value = file_->KeyValue(k, some);
        } else {
          value = file_->KeyValue(k, maker_->Make());
        }
        Compare(
            file_->GetEqual(k, value, got), got, [&] { return model_->GetEqual(k, value, expected); }, expected);
        return;
      }
      case 16:
      case 17:
        Compare(
            file_->StepNext(got), got, [&] { return model_->StepNext(expected); }, expected);
        return;
      case 18:
        lastKey_ = k;
        return;
      case 19:
        ExpectAllInKeyOrder(k);
        return;
      default:
        Reopen(maker_->Next(4) == 0 ? kOpenReadOnly : (maker_->Next(2) ? kOpenNormal : kOpenAccelerated));
        return;
    }
  }

  void Expect(Status got, Status expected) { ASSERT_EQ(got, expected); }

  // Every record of key `k` at once, in the model's order. The position
  // stays where it was, as the Get Next after it checks.
  void ExpectAllInKeyOrder(int k) {
    std::vector<const uint8_t*> places;
    ASSERT_EQ(file_->RecordsInKeyOrder(k, places), kSuccess);
    const std::vector<size_t> order = model_->Order(static_cast<size_t>(k));
    ASSERT_EQ(places.size(), order.size()) << "key " << k;
    const size_t length = file_->Description().recordLength;
    for (size_t i = 0; i < order.size(); ++i) {
      ASSERT_EQ(Record(places[i], places[i] + length), model_->records()[order[i]]) << "key " << k << ", record " << i;
    }
  }

  // Both results are read in here, once every argument has been evaluated.
  template <typename ModelCall>
  void Compare(Status status, const std::span<const uint8_t>& got, ModelCall model, const Record*& expected) {
    Status expectedStatus = model();
    ASSERT_EQ(status, expectedStatus);
    if (status == kSuccess) {
      ASSERT_EQ(Record(got.begin(), got.end()), *expected);
    }
  }

  // Closes the file, opens it again, and reads it all back every way.
  void Reopen(int mode) {
    ASSERT_EQ(file_->Close(), kSuccess);
    ASSERT_EQ(OpenFile(path_, mode, file_), kSuccess);
    readOnly_ = mode == kOpenReadOnly;
    ASSERT_EQ(file_->Description().recordCount, model_->records().size());
    std::vector<Record> physical;
    std::span<const uint8_t> record;
    Status status;
    while ((status = file_->StepNext(record)) == kSuccess) physical.emplace_back(record.begin(), record.end());
    ASSERT_EQ(status, kEndOfFile);
    ASSERT_EQ(physical, model_->records());
    for (int k = 0; k < file_->Description().keyCount; ++k) {
      std::vector<Record> walked;
      for (status = file_->GetFirst(k, record); status == kSuccess; status = file_->GetNext(k, record)) {
        walked.emplace_back(record.begin(), record.end());
      }
      ASSERT_EQ(status, kEndOfFile);
      std::vector<Record> expected;
      for (size_t i : model_->Order(static_cast<size_t>(k))) expected.push_back(model_->records()[i]);
      ASSERT_EQ(walked, expected) << "key " << k;
    }
    // The walks moved the position; start the model from a fresh open too.
    ASSERT_EQ(file_->Close(), kSuccess);
    ASSERT_EQ(OpenFile(path_, mode, file_), kSuccess);
    model_->Reopened();
  }

  std::string path_;
  uint32_t seed_;
  std::unique_ptr<RecordFile> file_;
  std::unique_ptr<Model> model_;
  std::unique_ptr<RecordMaker> maker_;
  int lastKey_ = 0;
  bool readOnly_ = false;
};

TEST(ModelTest, MailIndexLayout) {
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    testing::TempDirectory directory;
    ModelRun(directory / "MAILINDX.BTR", testing::MailIndexSpec(), seed).Run(4000);
  }
}

TEST(ModelTest, SmallLayouts) {
  const std::vector<std::vector<uint8_t>> specs = {
      // unique binary key, duplicates over a segmented string+binary key, unique null key
      testing::Spec(12, 512, 3,
                    {{1, 2, kKeyBinary, 0},
                     {3, 2, kKeyDuplicates | kKeyModifiable | kKeySegmented, 0},
                     {5, 1, kKeyDuplicates | kKeyModifiable | kKeyBinary, 0},
                     {6, 2, kKeyModifiable | kKeyNull, 0x20}}),
      // the station file: unique name, unique binary number that is null at 0
      testing::Spec(18, 1024, 2, {{1, 6, 0x0002, 0}, {7, 2, 0x000E, 0}}),
      // a three-byte binary key with duplicates, and a key over the same bytes as a string
      testing::Spec(8, 512, 2, {{2, 3, kKeyBinary | kKeyDuplicates | kKeyModifiable, 0}, {2, 3, kKeyModifiable, 0}}),
  };
  uint32_t seed = 100;
  for (const auto& spec : specs) {
    for (int run = 0; run < 3; ++run, ++seed) {
      testing::TempDirectory directory;
      ModelRun(directory / "SMALL.BTR", spec, seed).Run(4000);
    }
  }
}

// The unique checks made before a key's order exists must refuse exactly
// what the order would, and the order built afterwards must hold what they kept.
TEST(ModelTest, WritesBeforeTheFirstWalkByEachKey) {
  std::vector<std::vector<uint8_t>> specs = {
      testing::MailIndexSpec(),
      testing::Spec(12, 512, 3,
                    {{1, 2, kKeyBinary | kKeyModifiable, 0},
                     {3, 2, kKeyDuplicates | kKeyModifiable, 0},
                     {6, 2, kKeyModifiable | kKeyNull, 0x20}}),
      // a unique key of two segments apart in the record, whose value is put together to be checked
      testing::Spec(12, 512, 2,
                    {{1, 2, kKeyModifiable | kKeySegmented, 0},
                     {6, 1, kKeyBinary | kKeyModifiable, 0},
                     {3, 2, kKeyDuplicates | kKeyModifiable, 0}}),
  };
  uint32_t seed = 200;
  for (const auto& spec : specs) {
    for (int run = 0; run < 2; ++run, ++seed) {
      testing::TempDirectory directory;
      ModelRun(directory / "WRITES.BTR", spec, seed).RunWritesBeforeWalks(spec.size() > 100 ? 300 : 1000);
    }
  }
}

}  // namespace
}  // namespace recordmanager
