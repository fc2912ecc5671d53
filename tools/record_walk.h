// Walks every record of an open file, in the order of one key (Get First,
// or Get Greater Or Equal from a value, then Get Next) or in physical order
// (Step Next).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "recordmanager/record_manager.h"

namespace rmutil {

class RecordWalk {
 public:
  enum class Step {
    kRecord,        // `record` views the next record
    kDamagedPlace,  // physical order only: a damaged place, which the walk goes on past
    kEnd,           // after the last record
    kStopped,       // the walk cannot go on; DescribeStop says why
  };

  RecordWalk(recordmanager::RecordFile& file, bool physical, int keyNumber)
      : file_(file), physical_(physical), keyNumber_(keyNumber) {}
  // In key order from the first record whose key is at least `from`.
  RecordWalk(recordmanager::RecordFile& file, int keyNumber, std::vector<uint8_t> from)
      : file_(file), physical_(false), keyNumber_(keyNumber), from_(std::move(from)), fromGiven_(true) {}

  Step Next(std::span<const uint8_t>& record);

  bool physical() const { return physical_; }
  // The records the walk has given so far.
  uint64_t records() const { return records_; }

  // After kStopped, the line that says under `name` where the walk stopped
  // and why: "NAME: read after record N failed: status S (...)", or, where
  // Step Next kept failing at one place, "NAME: Step Next failed K times in
  // a row after record N; gave up there".
  std::string DescribeStop(const std::string& name) const;

  // A walk in key order passes over a damaged file's damaged places without
  // a word; this says on standard error, under `name`, that records may be
  // missing from it. False when there was nothing to say.
  bool ReportDamagePassedOver(const std::string& name) const;

 private:
  recordmanager::Status Read(std::span<const uint8_t>& record);
  Step CountFailure();

  recordmanager::RecordFile& file_;
  bool physical_;
  int keyNumber_;
  std::vector<uint8_t> from_;
  bool fromGiven_ = false;
  bool started_ = false;
  uint64_t records_ = 0;
  uint64_t failuresInRow_ = 0;  // Step Next's failures since the last record
  bool gaveUp_ = false;
  recordmanager::Status stopStatus_ = recordmanager::kSuccess;
};

}  // namespace rmutil
