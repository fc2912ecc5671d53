// The station file BULLSTNS.BTR: one record per bulletin-board station that
// bulletins are forwarded to, with the number that is the station's element
// in every forwarding record's StationSet.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bulletins {

constexpr char kStationFileName[] = "BULLSTNS.BTR";
constexpr uint16_t kStationRecordLength = 18;
constexpr size_t kStationNameLength = 6;

#pragma pack(push, 1)
struct StationRecord {
  uint8_t StationName[kStationNameLength];  // key 0, blank-padded
  uint8_t StationNumber[2];                 // key 1; 1 to 99 take part in forwarding
  uint8_t StationSpare1[2];
  uint8_t StationSpare2[4];
  uint8_t StationSpare3[2];
  uint8_t StationSpare4[2];
};
#pragma pack(pop)

static_assert(sizeof(StationRecord) == kStationRecordLength);
static_assert(alignof(StationRecord) == 1);
static_assert(offsetof(StationRecord, StationName) == 0);
static_assert(offsetof(StationRecord, StationNumber) == 6);
static_assert(offsetof(StationRecord, StationSpare1) == 8);
static_assert(offsetof(StationRecord, StationSpare2) == 10);
static_assert(offsetof(StationRecord, StationSpare3) == 14);
static_assert(offsetof(StationRecord, StationSpare4) == 16);

}  // namespace bulletins
