// Walks every record of an open file, in the order of one key (Get First,
// then Get Next) or in physical order (Step Next).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "recordmanager/record_manager.h"

namespace rmutil {

class RecordWalk {
 public:
  RecordWalk(recordmanager::RecordFile& file, bool physical, int keyNumber)
      : file_(file), physical_(physical), keyNumber_(keyNumber) {}

  // 0 with the next record, 9 after the last one. In physical order 2 marks
  // a damaged place, and the walk goes on past it; any other status ends it.
  recordmanager::Status Next(std::span<const uint8_t>& record);

  bool physical() const { return physical_; }

  // A walk in key order passes over a damaged file's damaged places without
  // a word; this says on standard error, under `name`, that records may be
  // missing from it. False when there was nothing to say.
  bool ReportDamagePassedOver(const std::string& name) const;

 private:
  recordmanager::RecordFile& file_;
  bool physical_;
  int keyNumber_;
  bool started_ = false;
};

}  // namespace rmutil
