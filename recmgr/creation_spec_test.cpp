/*
 * Pins the bytes of the creation spec and the request that carries it. Two tests compare
 * BuildCreationSpec's result with literal bytes. The third binds a scripted machine whose callback
 * copies the fields and buffers out of the request and answers with a status; the assertions then
 * run on those copies. That test resets the gate state before and after, because it outlives the
 * test.
 */
#include "recmgr/creation_spec.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/recordmanager/little_endian.h"
#include "recmgr/callgate.h"
#include "recmgr/operations.h"
#include "tests/support/scripted_machine.h"

namespace {

TEST(CreationSpecTest, TwoSegmentsByteForByte) {
  // Positions and lengths with differing bytes reveal a swapped order: 0x0107 must come out as 07
  // 01.
  const KeySegmentSpec segments[] = {
      {1, 6, kKeySegmented | kKeyModifiable, 0x00},
      {0x0107, 0x0203, kKeyBinary | kKeyNull | kKeyDuplicates, 0xAB},
  };
  FileCreationSpec spec = BuildCreationSpec(0x016E, 1024, 1, segments);
  const std::vector<uint8_t> expected = {
      // header: record length, page size, number of indexes, the rest 0
      0x6E,
      0x01,
      0x00,
      0x04,
      0x01,
      0x00,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      0,
      // segment 1
      0x01,
      0x00,
      0x06,
      0x00,
      0x12,
      0x00,
      0,
      0,
      0,
      0,
      0x00,
      0x00,
      0,
      0,
      0,
      0,
      // segment 2: the null value at offset 11
      0x07,
      0x01,
      0x03,
      0x02,
      0x0D,
      0x00,
      0,
      0,
      0,
      0,
      0x00,
      0xAB,
      0,
      0,
      0,
      0,
  };
  EXPECT_EQ(spec.bytes, expected);
}

TEST(CreationSpecTest, NoSegmentsIsTheHeaderAlone) {
  FileCreationSpec spec = BuildCreationSpec(4, 512, 0, {});
  // The page size 512 is 0x0200, so its bytes are 0 and 2.
  const std::vector<uint8_t> expected = {4, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(spec.bytes, expected);
}

TEST(CreationSpecTest, CreateSendsTheSpecWithKeyNumberZeroAndAFreshPositionBlock) {
  CurrentGateState() = GateState{};
  platform::ScriptedMachine machine;
  std::vector<uint8_t> data, key, position;
  // The starting values differ from the expected ones, so a callback that never ran cannot pass.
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
    // A nonzero status shows that the machine's answer comes back unchanged.
    request.SetStatus(25);
  };
  platform::ScopedMachineBinding binding(machine);
  const KeySegmentSpec segments[] = {{1, 4, kKeyBinary, 0}};
  FileCreationSpec spec = BuildCreationSpec(8, 512, 1, segments);

  EXPECT_EQ(CreateRecordManagerFile("USERFILE.BTR", spec), 25);
  EXPECT_EQ(operation, kOpCreate);
  EXPECT_EQ(keyNumber, 0);
  // 16 bytes of header and 16 for the one segment.
  EXPECT_EQ(dataLength, 32);
  EXPECT_EQ(data, spec.bytes);
  // The key buffer is 14 bytes: the 12 characters of the name and two blanks.
  EXPECT_EQ(std::string(key.begin(), key.end()), "USERFILE.BTR  ");
  EXPECT_EQ(position, std::vector<uint8_t>(128, 0));
  CurrentGateState() = GateState{};
}

}  // namespace
