// Long random runs of inserts, updates, deletes and reads by range and
// backwards, each checked against a plain model: the records in slots in
// the order they were inserted (a deleted one keeps its last bytes, so
// that a position on it goes on), each key's order by value and then by
// slot, null keys left out. Walks by Get Next and Get Previous go on from
// every read. The file is closed and opened again along the way, in every
// mode, and must then read the same forwards and backwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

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
  size_t length = 0;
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
    keys.back().length += segment.length;
    startNew = !(segment.flags & kKeySegmented);
  }
  return keys;
}

// The key's value as Get Equal takes it: its segments side by side.
Record ValueIn(const ModelKey& key, const Record& record) {
  Record value;
  for (const KeySegment& segment : key.segments) {
    value.insert(value.end(), record.begin() + segment.position - 1,
                 record.begin() + segment.position - 1 + segment.length);
  }
  return value;
}

// A key value's bytes in the order they compare: a binary segment is a
// little-endian integer, most significant byte last.
Record Comparable(const ModelKey& key, const Record& value) {
  Record bytes;
  size_t at = 0;
  for (const KeySegment& segment : key.segments) {
    Record part(value.begin() + static_cast<long>(at), value.begin() + static_cast<long>(at + segment.length));
    if (segment.flags & kKeyBinary) std::reverse(part.begin(), part.end());
    bytes.insert(bytes.end(), part.begin(), part.end());
    at += segment.length;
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

enum class Range { kGreater, kGreaterOrEqual, kLess, kLessOrEqual };

const char* RangeName(Range range) {
  switch (range) {
    case Range::kGreater:
      return "Get Greater";
    case Range::kGreaterOrEqual:
      return "Get Greater Or Equal";
    case Range::kLess:
      return "Get Less";
    default:
      return "Get Less Or Equal";
  }
}

class RangeModel {
 public:
  static constexpr int kNone = -1;
  static constexpr int kStep = -1;
  static constexpr int kAny = -2;

  explicit RangeModel(std::vector<ModelKey> keys) : keys_(std::move(keys)) {}

  const std::vector<ModelKey>& keys() const { return keys_; }
  size_t slots() const { return records_.size(); }
  const Record& record(size_t slot) const { return records_[slot]; }

  std::vector<Record> Live() const {
    std::vector<Record> live;
    for (size_t i = 0; i < records_.size(); ++i) {
      if (live_[i]) live.push_back(records_[i]);
    }
    return live;
  }

  // Key `k`'s order: live records whose key is not null, by value, then by
  // slot. Kept until the next change, as walks ask for it at every step.
  const std::vector<size_t>& Order(size_t k) const {
    orders_.resize(keys_.size());
    if (orders_[k]) return *orders_[k];
    std::vector<size_t> order;
    for (size_t i = 0; i < records_.size(); ++i) {
      if (live_[i] && !IsNull(keys_[k], records_[i])) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return Compared(k, a) < Compared(k, b); });
    orders_[k] = std::move(order);
    return *orders_[k];
  }

  // A fresh open: deleted records are gone, and nothing is current.
  void Reopened() {
    std::vector<Record> kept = Live();
    records_ = kept;
    live_.assign(kept.size(), true);
    orders_.clear();
    current_ = kNone;
    positioned_ = kStep;
  }

  Status Insert(const Record& record) {
    if (Clashes(record, kNone)) return kDuplicateKey;
    records_.push_back(record);
    live_.push_back(true);
    orders_.clear();
    current_ = static_cast<int>(records_.size() - 1);
    positioned_ = kAny;
    return kSuccess;
  }

  Status Update(const Record& record) {
    if (current_ == kNone) return kInvalidPositioning;
    if (!live_[current_]) return kRecordChanged;
    for (const ModelKey& key : keys_) {
      if (!key.modifiable && ValueIn(key, record) != ValueIn(key, records_[current_])) return kKeyNotModifiable;
    }
    if (Clashes(record, current_)) return kDuplicateKey;
    records_[current_] = record;
    orders_.clear();
    return kSuccess;
  }

  Status Delete() {
    if (current_ == kNone) return kInvalidPositioning;
    if (!live_[current_]) return kRecordChanged;
    live_[current_] = false;
    orders_.clear();
    return kSuccess;
  }

  Status GetFirst(int k, const Record*& record) {
    const std::vector<size_t>& order = Order(k);
    if (order.empty()) return kEndOfFile;
    return Position(order.front(), k, record);
  }

  Status GetLast(int k, const Record*& record) {
    const std::vector<size_t>& order = Order(k);
    if (order.empty()) return kEndOfFile;
    return Position(order.back(), k, record);
  }

  // From the current record, which may have been deleted since or be left
  // out of the key: its bytes still place it.
  Status GetNext(int k, const Record*& record) { return Step(k, true, record); }
  Status GetPrevious(int k, const Record*& record) { return Step(k, false, record); }

  Status GetEqual(int k, const Record& value, const Record*& record) {
    if (value.size() < keys_[k].length) return kKeyBufferTooShort;
    const Record target = Comparable(keys_[k], value);
    for (size_t i : Order(k)) {
      if (Compared(k, i).first == target) return Position(i, k, record);
    }
    return kKeyNotFound;
  }

  Status Get(Range range, int k, const Record& value, const Record*& record) {
    if (value.size() < keys_[k].length) return kKeyBufferTooShort;
    const Record target = Comparable(keys_[k], Record(value.begin(), value.begin() + keys_[k].length));
    const std::vector<size_t>& order = Order(k);
    const bool backwards = range == Range::kLess || range == Range::kLessOrEqual;
    for (size_t n = 0; n < order.size(); ++n) {
      const size_t i = backwards ? order[order.size() - 1 - n] : order[n];
      const Record here = Compared(k, i).first;
      bool fits = range == Range::kGreater          ? here > target
                  : range == Range::kGreaterOrEqual ? here >= target
                  : range == Range::kLess           ? here < target
                                                    : here <= target;
      if (fits) return Position(i, k, record);
    }
    return kEndOfFile;
  }

  Status StepNext(const Record*& record) {
    size_t next = current_ == kNone ? 0 : static_cast<size_t>(current_) + 1;
    while (next < records_.size() && !live_[next]) ++next;
    if (next >= records_.size()) return kEndOfFile;
    return Position(next, kStep, record);
  }

 private:
  std::pair<Record, size_t> Compared(size_t k, size_t slot) const {
    return {Comparable(keys_[k], ValueIn(keys_[k], records_[slot])), slot};
  }

  Status Step(int k, bool forwards, const Record*& record) {
    if (current_ == kNone) return kInvalidPositioning;
    if (positioned_ != kAny && positioned_ != k) return kDifferentKeyNumber;
    const std::pair<Record, size_t> here = Compared(k, static_cast<size_t>(current_));
    const std::vector<size_t>& order = Order(k);
    for (size_t n = 0; n < order.size(); ++n) {
      const size_t i = forwards ? order[n] : order[order.size() - 1 - n];
      const std::pair<Record, size_t> there = Compared(k, i);
      if (forwards ? there > here : there < here) return Position(i, k, record);
    }
    return kEndOfFile;
  }

  bool Clashes(const Record& record, int self) const {
    for (const ModelKey& key : keys_) {
      if (key.duplicates || IsNull(key, record)) continue;
      for (size_t i = 0; i < records_.size(); ++i) {
        if (static_cast<int>(i) == self || !live_[i] || IsNull(key, records_[i])) continue;
        if (ValueIn(key, records_[i]) == ValueIn(key, record)) return true;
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
  std::vector<bool> live_;
  mutable std::vector<std::optional<std::vector<size_t>>> orders_;
  int current_ = kNone;
  int positioned_ = kStep;
};

// Records whose key fields come from a small alphabet, so that duplicates,
// null values and clashes are frequent, and key values to read from:
// values held, values near them, and values below and above them all.
class Maker {
 public:
  Maker(const FileDescription& description, uint32_t seed) : description_(description), random_(seed) {}

  Record Make() {
    Record record(description_.recordLength);
    for (uint8_t& byte : record) byte = static_cast<uint8_t>(random_());
    for (const KeySegment& segment : description_.segments) Fill(segment, record);
    return record;
  }

  Record Vary(Record record) {
    for (const KeySegment& segment : description_.segments) {
      if (random_() % 3 == 0) Fill(segment, record);
    }
    record[random_() % record.size()] ^= 0x5A;
    return record;
  }

  Record ValueToReadFrom(const ModelKey& key, const RangeModel& model) {
    const uint32_t pick = Next(10);
    if (pick == 0) return Record(key.length, 0x00);
    if (pick == 1) return Record(key.length, 0xFF);
    if (pick == 2) return ValueIn(key, Make());
    if (model.slots() == 0) return ValueIn(key, Make());
    Record value = ValueIn(key, model.record(Next(static_cast<uint32_t>(model.slots()))));
    // Just above or below a value held, in a byte of any segment.
    if (pick < 5) value[Next(static_cast<uint32_t>(value.size()))] += pick == 3 ? 1 : -1;
    // A longer buffer than the key is read no further than the key.
    if (pick == 5) value.push_back(static_cast<uint8_t>(random_()));
    return value;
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
      bytes[i] = static_cast<uint8_t>(i < 2 || i == segment.length - 1 ? "ABCD\x01\xFF"[random_() % 6] : ' ');
    }
  }

  FileDescription description_;
  std::mt19937 random_;
};

class RangeRun {
 public:
  RangeRun(const std::string& path, const std::vector<uint8_t>& spec, uint32_t seed) : path_(path), seed_(seed) {
    EXPECT_EQ(CreateFile(path_, spec, true), kSuccess);
    EXPECT_EQ(OpenFile(path_, kOpenNormal, file_), kSuccess);
    model_ = std::make_unique<RangeModel>(KeysOf(file_->Description()));
    maker_ = std::make_unique<Maker>(file_->Description(), seed);
  }

  void Run(int steps) {
    for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
      SCOPED_TRACE("seed " + std::to_string(seed_) + " step " + std::to_string(step));
      Step();
    }
    if (!::testing::Test::HasFailure()) Reopen(kOpenReadOnly);
    EXPECT_EQ(file_->Close(), kSuccess);
  }

 private:
  int keys() const { return static_cast<int>(model_->keys().size()); }

  void Step() {
    const int k = static_cast<int>(maker_->Next(static_cast<uint32_t>(keys())));
    const uint32_t pick = maker_->Next(24);
    if (pick < 7) return Insert();
    if (pick < 9) return Update();
    if (pick < 11) return Delete();
    if (pick < 17) return ReadFromValue(k);
    if (pick < 19) return ReadAtAnEnd(k);
    if (pick < 21) return Walk(maker_->Next(2) == 0 ? k : lastKey_, 1 + maker_->Next(6));
    if (pick == 21) return Compare(file_->Sync(), kSuccess);
    if (pick == 22) return Refusals(k);
    Reopen(maker_->Next(4) == 0 ? kOpenReadOnly : (maker_->Next(2) ? kOpenNormal : kOpenAccelerated));
  }

  void Compare(Status got, Status expected) { ASSERT_EQ(got, expected); }

  void Insert() {
    Record record = maker_->Make();
    Compare(file_->Insert(record), readOnly_ ? kReadOnlyWrite : model_->Insert(record));
  }

  void Update() {
    if (model_->slots() == 0) return;
    Record record = maker_->Vary(model_->record(maker_->Next(static_cast<uint32_t>(model_->slots()))));
    Compare(file_->Update(record), readOnly_ ? kReadOnlyWrite : model_->Update(record));
  }

  void Delete() { Compare(file_->Delete(), readOnly_ ? kReadOnlyWrite : model_->Delete()); }

  // One of the four reads from a value, then a walk on from what it found.
  void ReadFromValue(int k) {
    const Range range = static_cast<Range>(maker_->Next(4));
    const Record value = maker_->ValueToReadFrom(model_->keys()[k], *model_);
    SCOPED_TRACE(std::string(RangeName(range)) + " on key " + std::to_string(k));
    std::span<const uint8_t> got;
    Status status = kSuccess;
    switch (range) {
      case Range::kGreater:
        status = file_->GetGreater(k, value, got);
        break;
      case Range::kGreaterOrEqual:
        status = file_->GetGreaterOrEqual(k, value, got);
        break;
      case Range::kLess:
        status = file_->GetLess(k, value, got);
        break;
      default:
        status = file_->GetLessOrEqual(k, value, got);
        break;
    }
    const Record* expected = nullptr;
    ExpectRead(status, got, model_->Get(range, k, value, expected), expected);
    lastKey_ = k;
    if (status == kSuccess) Walk(k, maker_->Next(8));
  }

  void ReadAtAnEnd(int k) {
    std::span<const uint8_t> got;
    const Record* expected = nullptr;
    const bool last = maker_->Next(2) == 0;
    SCOPED_TRACE(std::string(last ? "Get Last" : "Get First") + " on key " + std::to_string(k));
    if (last) {
      ExpectRead(file_->GetLast(k, got), got, model_->GetLast(k, expected), expected);
    } else {
      ExpectRead(file_->GetFirst(k, got), got, model_->GetFirst(k, expected), expected);
    }
    lastKey_ = k;
    if (!::testing::Test::HasFailure()) Walk(k, maker_->Next(8));
  }

  // Steps by Get Next and Get Previous, in either direction at each step.
  void Walk(int k, uint32_t steps) {
    for (uint32_t i = 0; i < steps && !::testing::Test::HasFailure(); ++i) {
      std::span<const uint8_t> got;
      const Record* expected = nullptr;
      if (maker_->Next(2) == 0) {
        SCOPED_TRACE("Get Next on key " + std::to_string(k));
        ExpectRead(file_->GetNext(k, got), got, model_->GetNext(k, expected), expected);
      } else {
        SCOPED_TRACE("Get Previous on key " + std::to_string(k));
        ExpectRead(file_->GetPrevious(k, got), got, model_->GetPrevious(k, expected), expected);
      }
    }
  }

  // Key numbers that are not the file's, and values shorter than the key.
  void Refusals(int k) {
    std::span<const uint8_t> got;
    const Record shortValue(model_->keys()[k].length - 1, 'A');
    Compare(file_->GetGreater(k, shortValue, got), kKeyBufferTooShort);
    Compare(file_->GetLessOrEqual(k, shortValue, got), kKeyBufferTooShort);
    const Record value(kMaxKeyLengthForTest, 'A');
    for (int bad : {-1, keys(), 99}) {
      Compare(file_->GetGreaterOrEqual(bad, value, got), kInvalidKeyNumber);
      Compare(file_->GetLess(bad, value, got), kInvalidKeyNumber);
      Compare(file_->GetLast(bad, got), kInvalidKeyNumber);
      Compare(file_->GetPrevious(bad, got), kInvalidKeyNumber);
    }
  }

  void ExpectRead(Status status, std::span<const uint8_t> got, Status expectedStatus, const Record* expected) {
    ASSERT_EQ(status, expectedStatus);
    if (status == kSuccess) {
      ASSERT_EQ(Record(got.begin(), got.end()), *expected);
    }
  }

  // Closes, opens in `mode`, and reads it all back: physically, then every
  // key forwards from Get First and backwards from Get Last.
  void Reopen(int mode) {
    ASSERT_EQ(file_->Close(), kSuccess);
    ASSERT_EQ(OpenFile(path_, mode, file_), kSuccess);
    readOnly_ = mode == kOpenReadOnly;
    model_->Reopened();
    ASSERT_EQ(file_->Description().recordCount, model_->slots());
    std::vector<Record> physical;
    std::span<const uint8_t> record;
    Status status;
    while ((status = file_->StepNext(record)) == kSuccess) physical.emplace_back(record.begin(), record.end());
    ASSERT_EQ(status, kEndOfFile);
    ASSERT_EQ(physical, model_->Live());
    for (int k = 0; k < keys(); ++k) {
      std::vector<Record> expected;
      for (size_t i : model_->Order(static_cast<size_t>(k))) expected.push_back(model_->record(i));
      std::vector<Record> forwards, backwards;
      for (status = file_->GetFirst(k, record); status == kSuccess; status = file_->GetNext(k, record)) {
        forwards.emplace_back(record.begin(), record.end());
      }
      ASSERT_EQ(status, kEndOfFile);
      for (status = file_->GetLast(k, record); status == kSuccess; status = file_->GetPrevious(k, record)) {
        backwards.emplace_back(record.begin(), record.end());
      }
      ASSERT_EQ(status, kEndOfFile);
      std::reverse(backwards.begin(), backwards.end());
      ASSERT_EQ(forwards, expected) << "key " << k;
      ASSERT_EQ(backwards, expected) << "key " << k;
    }
    // The walks moved the position: the model starts from a fresh open.
    ASSERT_EQ(file_->Close(), kSuccess);
    ASSERT_EQ(OpenFile(path_, mode, file_), kSuccess);
    std::span<const uint8_t> got;
    ASSERT_EQ(file_->GetPrevious(0, got), kInvalidPositioning);
    ASSERT_EQ(file_->Delete(), readOnly_ ? kReadOnlyWrite : kInvalidPositioning);
  }

  static constexpr size_t kMaxKeyLengthForTest = 255;

  std::string path_;
  uint32_t seed_;
  std::unique_ptr<RecordFile> file_;
  std::unique_ptr<RangeModel> model_;
  std::unique_ptr<Maker> maker_;
  int lastKey_ = 0;
  bool readOnly_ = false;
};

TEST(RangeModelTest, MailIndexLayout) {
  for (uint32_t seed = 1; seed <= 2; ++seed) {
    testing::TempDirectory directory;
    RangeRun(directory / "MAILINDX.BTR", testing::MailIndexSpec(), seed).Run(3000);
  }
}

TEST(RangeModelTest, SmallLayouts) {
  const std::vector<std::vector<uint8_t>> specs = {
      // a unique binary key, duplicates over a segmented string and binary
      // key, and a unique null key
      testing::Spec(12, 512, 3,
                    {{1, 2, kKeyBinary, 0},
                     {3, 2, kKeyDuplicates | kKeyModifiable | kKeySegmented, 0},
                     {5, 1, kKeyDuplicates | kKeyModifiable | kKeyBinary, 0},
                     {6, 2, kKeyModifiable | kKeyNull, 0x20}}),
      // a three-byte binary key with duplicates, and a string key over the same bytes
      testing::Spec(8, 512, 2, {{2, 3, kKeyBinary | kKeyDuplicates | kKeyModifiable, 0}, {2, 3, kKeyModifiable, 0}}),
      // keys longer than eight bytes, which compare beyond what the order
      // keeps of them: one with duplicates and nulls, one segmented
      // around a binary part
      testing::Spec(40, 512, 2,
                    {{1, 14, kKeyDuplicates | kKeyModifiable | kKeyNull, ' '},
                     {15, 10, kKeyDuplicates | kKeyModifiable | kKeySegmented, 0},
                     {25, 4, kKeyBinary | kKeyModifiable | kKeySegmented, 0},
                     {29, 3, kKeyModifiable, 0}}),
  };
  uint32_t seed = 100;
  for (const auto& spec : specs) {
    for (int run = 0; run < 3; ++run, ++seed) {
      testing::TempDirectory directory;
      RangeRun(directory / "SMALL.BTR", spec, seed).Run(4000);
    }
  }
}

}  // namespace
}  // namespace recordmanager
