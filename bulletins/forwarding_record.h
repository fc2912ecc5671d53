// The forwarding file BULLFWDS.BTR: one record per forward name, with the set
// of stations that receive it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bulletins/station_set.h"

namespace bulletins {

constexpr char kForwardingFileName[] = "BULLFWDS.BTR";
constexpr uint16_t kForwardingRecordLength = 19;
constexpr size_t kForwardNameLength = 6;

#pragma pack(push, 1)
struct ForwardingRecord {
  uint8_t ForwardName[kForwardNameLength];  // key 0, upper case, blank-padded
  StationSetBytes StationSet;               // not indexed
};
#pragma pack(pop)

static_assert(sizeof(ForwardingRecord) == kForwardingRecordLength);
static_assert(alignof(ForwardingRecord) == 1);
static_assert(offsetof(ForwardingRecord, ForwardName) == 0);
static_assert(offsetof(ForwardingRecord, StationSet) == 6);

}  // namespace bulletins
