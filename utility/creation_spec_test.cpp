/*
 * Drives a Create through the real gate against a scripted record manager, whose handler copies
 * what the request block points to into locals. The expectations then compare those copies with
 * the spec, the file name and the arguments.
 */
#include "utility/creation_spec.h"

#include <gtest/gtest.h>

#include <vector>

#include "recordmanager/little_endian.h"
#include "tests/support/scripted_machine.h"
#include "utility/callgate.h"
#include "utility/operations.h"

namespace utility {

namespace {

TEST(CreationSpecTest, CreateSendsTheSpecWithKeyNumberZeroAndAFreshPositionBlock) {
  CurrentGateState() = GateState{};
  platform::ScriptedMachine machine;
  std::vector<uint8_t> data, key, position;
  // These start at values the request must not carry, so a handler that never ran fails the checks
  // below.
  uint16_t operation = 0xFFFF, dataLength = 0;
  uint8_t keyNumber = 0xEE;
  machine.setup().recordManager = [&](const platform::ScriptedRequest& request) {
    operation = LoadWordAt(&request.block[14]);
    keyNumber = request.block[21];
    dataLength = request.DataLength();
    std::span<uint8_t> area;
    if (request.ResolveField(0, dataLength, area)) data.assign(area.begin(), area.end());
    if (request.ResolveField(16, 255, area)) key.assign(area.begin(), area.end());
    if (request.ResolveField(10, 128, area)) position.assign(area.begin(), area.end());
    // A nonzero status shows that the handler's answer comes back to the caller.
    request.SetStatus(25);
  };
  platform::ScopedMachineBinding binding(machine);
  const KeySegmentSpec segments[] = {{1, 4, kKeyBinary, 0}};
  FileCreationSpec spec = BuildCreationSpec(8, 512, 1, segments);

  EXPECT_EQ(CreateRecordManagerFile("USERFILE.BTR", spec), 25);
  EXPECT_EQ(operation, kOpCreate);
  EXPECT_EQ(keyNumber, 0);
  EXPECT_EQ(dataLength, 32);
  EXPECT_EQ(data, spec.bytes);
  // The 12-character name arrives with two blanks after it.
  EXPECT_EQ(std::string(key.begin(), key.end()), "USERFILE.BTR  ");
  EXPECT_EQ(position, std::vector<uint8_t>(128, 0));
  CurrentGateState() = GateState{};
}

}  // namespace

}  // namespace utility
