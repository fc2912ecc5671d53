/*
 * Runs RecordWalk against a file in memory whose reads follow a script, to pin down when a walk
 * passes over a failed read and when it gives up. Each test builds a ScriptedFile, lets Walk drain
 * the RecordWalk into a Walked, and compares the record texts, the damaged places and the last
 * step. The file's count of StepNext calls shows whether the walk asked again after it stopped.
 * The file must outlive the walk, which reads from it at every step.
 */
#include "tools/record_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rmutil {
namespace {

using recordmanager::Status;
using Step = RecordWalk::Step;

// A file whose Step Next gives a script: each step a record (its text) or,
// for an empty text, a failure with 2; after the script, `after` for ever.
class ScriptedFile : public recordmanager::RecordFile {
 public:
  ScriptedFile(std::vector<std::string> steps, Status after, size_t damagedPlaces)
      : steps_(std::move(steps)), after_(after), damagedPlaces_(damagedPlaces) {}

  // The script moves on by one entry even when that entry is a failure, so a failure followed by a
  // record plays a walk getting past damage. Past the script next_ stands still and after_ is
  // returned at every call, which plays a stuck place or the end. On success the span points into
  // steps_, which nothing changes after construction, so it stays valid as long as the file does.
  Status StepNext(std::span<const uint8_t>& record) override {
    // Counted before the script is consulted, so calls made after its end count too.
    ++stepCalls;
    if (next_ >= steps_.size()) return after_;
    const std::string& step = steps_[next_++];
    if (step.empty()) return recordmanager::kIoError;
    record = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(step.data()), step.size());
    return recordmanager::kSuccess;
  }
  // What the file claims, set apart from the script, so a test can have failures that the file
  // doesn't count as damaged.
  size_t DamagedPlaces() const override { return damagedPlaces_; }

  Status Close() override { return recordmanager::kSuccess; }
  // From here on nothing is scripted: changes are refused and key reads find no record. A test
  // that needs another answer overrides the one method, as FailingKeyFile does with GetFirst.
  Status Insert(std::span<const uint8_t>) override { return recordmanager::kInvalidOperation; }
  void ExpectInserts(size_t) override {}
  Status Update(std::span<const uint8_t>) override { return recordmanager::kInvalidOperation; }
  Status Delete() override { return recordmanager::kInvalidOperation; }
  Status GetFirst(int, std::span<const uint8_t>&) override { return recordmanager::kEndOfFile; }
  Status GetNext(int, std::span<const uint8_t>&) override { return recordmanager::kEndOfFile; }
  Status GetEqual(int, std::span<const uint8_t>, std::span<const uint8_t>&) override {
    return recordmanager::kKeyNotFound;
  }
  Status GetGreater(int, std::span<const uint8_t>, std::span<const uint8_t>&) override {
    return recordmanager::kEndOfFile;
  }
  Status GetGreaterOrEqual(int, std::span<const uint8_t>, std::span<const uint8_t>&) override {
    return recordmanager::kEndOfFile;
  }
  Status GetLess(int, std::span<const uint8_t>, std::span<const uint8_t>&) override {
    return recordmanager::kEndOfFile;
  }
  Status GetLessOrEqual(int, std::span<const uint8_t>, std::span<const uint8_t>&) override {
    return recordmanager::kEndOfFile;
  }
  Status GetLast(int, std::span<const uint8_t>&) override { return recordmanager::kEndOfFile; }
  Status GetPrevious(int, std::span<const uint8_t>&) override { return recordmanager::kEndOfFile; }
  Status Sync() override { return recordmanager::kSuccess; }
  Status RecordsInKeyOrder(int, std::vector<const uint8_t*>& records) override {
    records.clear();
    return recordmanager::kSuccess;
  }
  std::vector<uint8_t> KeyValue(int, std::span<const uint8_t>) const override { return {}; }
  size_t KeyLength(int) const override { return 0; }
  void WriteKeyValue(int, std::span<const uint8_t>, uint8_t*) const override {}
  std::vector<uint8_t> CreationSpec() const override { return {}; }
  const recordmanager::FileDescription& Description() const override { return description_; }
  const recordmanager::FileCondition& Condition() const override { return condition_; }
  uint64_t RecordsLostAtClose() const override { return 0; }
  bool Identity(uint64_t&, uint64_t&) const override { return false; }

  int stepCalls = 0;

 private:
  std::vector<std::string> steps_;
  size_t next_ = 0;
  Status after_;
  size_t damagedPlaces_;
  recordmanager::FileDescription description_;
  recordmanager::FileCondition condition_;
};

struct Walked {
  std::string records;  // their texts, one after the other
  int damagedPlaces = 0;
  Step last = Step::kEnd;
};

// Walks in physical order to the end or the stop, or for `most` steps.
Walked Walk(RecordWalk& walk, int most = 1000) {
  Walked walked;
  for (int i = 0; i < most; ++i) {
    std::span<const uint8_t> record;
    walked.last = walk.Next(record);
    if (walked.last == Step::kRecord) walked.records.append(record.begin(), record.end());
    if (walked.last == Step::kDamagedPlace) ++walked.damagedPlaces;
    if (walked.last == Step::kEnd || walked.last == Step::kStopped) break;
  }
  return walked;
}

// Repeated({"", "x"}, 2) gives "", "x", "", "x".
std::vector<std::string> Repeated(std::vector<std::string> steps, int times) {
  std::vector<std::string> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), steps.begin(), steps.end());
  return all;
}

TEST(RecordWalkTest, GivesUpWhereStepNextKeepsFailingAtOnePlace) {
  ScriptedFile file({"a", "b", "c"}, recordmanager::kIoError, 0);
  RecordWalk walk(file, true, 0);

  Walked walked = Walk(walk);

  ASSERT_EQ(walked.last, Step::kStopped);
  EXPECT_EQ(walked.records, "abc");
  // Of the ten failures in a row nine come back as damaged places; the tenth comes back as
  // kStopped and isn't counted here.
  EXPECT_EQ(walked.damagedPlaces, 9);
  EXPECT_EQ(walk.records(), 3u);
  EXPECT_EQ(walk.DescribeStop("F.BTR"), "F.BTR: Step Next failed 10 times in a row after record 3; gave up there");
  // Stopped is stopped: the file is not asked again.
  std::span<const uint8_t> record;
  EXPECT_EQ(walk.Next(record), Step::kStopped);
  // Three records and ten failures make 13 calls; a 14th would mean that the Next after the stop
  // had reached the file.
  EXPECT_EQ(file.stepCalls, 13);
}

// The file's own damaged places are each reported once, however many lie
// side by side; only failures beyond them count towards giving up.
TEST(RecordWalkTest, AStuckPlaceIsToldFromDamagedPlacesSideBySide) {
  // Script and `after` fail with the same status, so the walk sees one unbroken run. The file's 25
  // damaged places are allowed on top of the usual ten failures: 34 are reported and the 35th
  // stops the walk.
  ScriptedFile file(Repeated({""}, 25), recordmanager::kIoError, 25);
  RecordWalk walk(file, true, 0);

  Walked walked = Walk(walk);

  ASSERT_EQ(walked.last, Step::kStopped);
  EXPECT_EQ(walked.damagedPlaces, 34);
  EXPECT_EQ(walk.DescribeStop("F.BTR"), "F.BTR: Step Next failed 35 times in a row after record 0; gave up there");
}

struct GoingOnCase {
  // Also becomes the end of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* label;
  std::vector<std::string> steps;
  size_t damagedPlaces;
  std::string records;
  // Counts kDamagedPlace steps, which may exceed damagedPlaces: in failures_that_move_on the file
  // claims 0 and six rounds of nine failures report 54.
  int reported;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GoingOnCase.
void PrintTo(const GoingOnCase& going, std::ostream* out) { *out << going.label; }

class RecordWalkGoesOnTest : public testing::TestWithParam<GoingOnCase> {};

TEST_P(RecordWalkGoesOnTest, ToTheEnd) {
  const GoingOnCase& going = GetParam();
  ScriptedFile file(going.steps, recordmanager::kEndOfFile, going.damagedPlaces);
  RecordWalk walk(file, true, 0);

  Walked walked = Walk(walk);

  EXPECT_EQ(walked.last, Step::kEnd);
  EXPECT_EQ(walked.records, going.records);
  EXPECT_EQ(walked.damagedPlaces, going.reported);
}

INSTANTIATE_TEST_SUITE_P(Walks, RecordWalkGoesOnTest,
                         testing::Values(GoingOnCase{"sound", {"a", "b"}, 0, "ab", 0},
                                         GoingOnCase{"damaged_places_side_by_side", Repeated({""}, 40), 40, "", 40},
                                         GoingOnCase{"damage_first_and_last", {"", "a", "b", ""}, 2, "ab", 2},
                                         // Nine failures at a place the file does not count as damaged, then
                                         // a record: each record starts the count again.
                                         GoingOnCase{"failures_that_move_on",
                                                     Repeated({"", "", "", "", "", "", "", "", "", "x"}, 6), 0,
                                                     "xxxxxx", 54}),
                         [](const testing::TestParamInfo<GoingOnCase>& info) { return std::string(info.param.label); });

TEST(RecordWalkTest, AnyOtherFailureStopsTheWalkAtOnce) {
  // The scripted failure with kIoError is passed over as a damaged place; kFileNotOpen then ends
  // the walk at its first occurrence, at the third call, though the file claims a damaged place.
  ScriptedFile file({"a", ""}, recordmanager::kFileNotOpen, 1);
  RecordWalk walk(file, true, 0);

  Walked walked = Walk(walk);

  ASSERT_EQ(walked.last, Step::kStopped);
  EXPECT_EQ(walked.damagedPlaces, 1);
  EXPECT_EQ(walk.DescribeStop("F.BTR"), "F.BTR: read after record 1 failed: status 3 (file not open)");
  EXPECT_EQ(file.stepCalls, 3);
}

// In key order Step Next is never asked, and a failure is no damaged place.
TEST(RecordWalkTest, InKeyOrderAFailureStops) {
  class FailingKeyFile : public ScriptedFile {
   public:
    FailingKeyFile() : ScriptedFile({}, recordmanager::kEndOfFile, 0) {}
    Status GetFirst(int, std::span<const uint8_t>&) override { return recordmanager::kIoError; }
  } file;
  RecordWalk walk(file, false, 0);

  Walked walked = Walk(walk);

  EXPECT_EQ(walked.last, Step::kStopped);
  EXPECT_EQ(walked.damagedPlaces, 0);
  EXPECT_EQ(file.stepCalls, 0);
  // Searching backwards from position 0 can match only at the start, so this checks a prefix and
  // leaves the status's own text open.
  EXPECT_EQ(walk.DescribeStop("F.BTR").rfind("F.BTR: read after record 0 failed: status 2 (", 0), 0u);
}

}  // namespace
}  // namespace rmutil
