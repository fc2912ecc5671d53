#include "utility/callgate.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/address_map.h"
#include "tests/support/scripted_machine.h"
#include "utility/operations.h"
#include "utility/record_fields.h"

namespace utility {

namespace {

using platform::InterruptRecord;
using platform::Registers;
using platform::ScriptedMachine;
using platform::ScriptedMachineSetup;
using platform::ScriptedRequest;

// One request of a case and what the record manager answers to it.
struct Request {
  int16_t operation;
  int16_t keyNumber;
  uint16_t dataLengthIn;
  int16_t answeredStatus;
  uint16_t answeredLength;
};

// What a case expects, interrupt by interrupt (number, AX in) over the whole
// case, and per request the status and data length the caller gets back.
struct Expected {
  int16_t status;
  uint16_t dataLength;
};

struct Call {
  uint8_t number;
  uint16_t axIn;
  uint16_t bxIn;
};

struct GateCase {
  const char* name;
  ScriptedMachineSetup setup;
  std::vector<Request> requests;
  std::vector<Expected> results;
  std::vector<Call> calls;
  uint16_t processIdAfter;
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

// The caller's areas of one request, and what the record manager saw.
struct Seen {
  bool served = false;
  std::vector<uint8_t> block;
  std::span<uint8_t> dataArea, positionArea, positionBlockArea, keyArea;
};

class CallGateTest : public ::testing::TestWithParam<GateCase> {
 protected:
  void SetUp() override { CurrentGateState() = GateState{}; }
  void TearDown() override {
    platform::BindMachine(nullptr);
    CurrentGateState() = GateState{};
  }
};

ScriptedMachineSetup Absent() {
  ScriptedMachineSetup setup;
  setup.recordManagerResident = false;
  return setup;
}

ScriptedMachineSetup Dos(uint8_t major) {
  ScriptedMachineSetup setup;
  setup.dosMajorVersion = major;
  return setup;
}

ScriptedMachineSetup Server(uint16_t processId, int refusals) {
  ScriptedMachineSetup setup;
  setup.serverPresent = true;
  setup.serverProcessId = processId;
  setup.serverRefusals = refusals;
  return setup;
}

constexpr uint8_t kDos = 0x21, kMux = 0x2F, kYield = 0x15, kDirect = 0x7B;

const GateCase kCases[] = {
    {"RecordManagerAbsent",
     Absent(),
     {{kOpGetNext, 0, 41, 0, 0}, {kOpOpen, 0, 41, 0, 0}},
     {{20, 41}, {20, 41}},
     {{kDos, 0x357B, 0}, {kDos, 0x357B, 0}},
     0},
    {"DosTwoGoesDirectAndAsksVersionEachTime",
     Dos(2),
     {{kOpOpen, -1, 110, 0, 110}, {kOpGetFirst, 0, 110, 0, 95}},
     {{0, 110}, {0, 95}},
     {{kDos, 0x357B, 0}, {kDos, 0x3000, 0}, {kDirect, 0, 0}, {kDos, 0x357B, 0}, {kDos, 0x3000, 0}, {kDirect, 0, 0}},
     0},
    {"DosFiveWithoutServerAsksOnce",
     Dos(5),
     {{kOpOpen, 0, 10, 0, 10}, {kOpClose, 0, 10, 0, 10}},
     {{0, 10}, {0, 10}},
     {{kDos, 0x357B, 0}, {kDos, 0x3000, 0}, {kMux, 0xAB00, 0}, {kDirect, 0, 0}, {kDos, 0x357B, 0}, {kDirect, 0, 0}},
     0},
    {"ServerFirstRequestThenProcessId",
     Server(0x1234, 0),
     {{kOpOpen, 0, 10, 0, 10}, {kOpInsert, 0, 10, 5, 10}, {kOpClose, 0, 10, 0, 10}},
     {{0, 10}, {5, 10}, {0, 10}},
     {{kDos, 0x357B, 0},
      {kDos, 0x3000, 0},
      {kMux, 0xAB00, 0},
      {kMux, 0xAB01, 0},
      {kDos, 0x357B, 0},
      {kMux, 0xAB02, 0x1234},
      {kDos, 0x357B, 0},
      {kMux, 0xAB02, 0x1234}},
     0x1234},
    {"ServerRefusesTwiceThenAccepts",
     Server(7, 2),
     {{kOpGetEqual, 0, 20, 4, 20}, {kOpStepNext, 0, 20, 0, 12}},
     {{4, 20}, {0, 12}},
     {{kDos, 0x357B, 0},
      {kDos, 0x3000, 0},
      {kMux, 0xAB00, 0},
      {kMux, 0xAB01, 0},
      {kYield, 0x1000, 0},
      {kMux, 0xAB01, 0},
      {kYield, 0x1000, 0},
      {kMux, 0xAB01, 0},
      {kDos, 0x357B, 0},
      {kMux, 0xAB02, 7}},
     7},
    {"StatusesPassedOnUnchanged",
     Dos(5),
     {{kOpGetNext, 0, 41, 9, 41}, {kOpUpdate, 0, 41, -1, 41}},
     {{9, 41}, {-1, 41}},
     {{kDos, 0x357B, 0}, {kDos, 0x3000, 0}, {kMux, 0xAB00, 0}, {kDirect, 0, 0}, {kDos, 0x357B, 0}, {kDirect, 0, 0}},
     0},
};

TEST_P(CallGateTest, MakesTheServiceCallsInOrderAndReturnsWhatTheRecordManagerLeft) {
  const GateCase& c = GetParam();
  ScriptedMachine machine(c.setup);
  size_t served = 0;
  const std::vector<Request>* requests = &c.requests;
  machine.setup().recordManager = [&](const ScriptedRequest& request) {
    ASSERT_EQ(request.block.size(), 28u);
    ASSERT_LT(served, requests->size());
    const Request& r = (*requests)[served++];
    request.SetStatus(r.answeredStatus);
    request.SetDataLength(r.answeredLength);
  };
  platform::BindMachine(&machine);

  PositionBlock positionBlock{};
  std::vector<uint8_t> data(256, 0);
  std::vector<uint8_t> key(14, ' ');
  for (size_t i = 0; i < c.requests.size(); ++i) {
    const Request& r = c.requests[i];
    uint16_t dataLength = r.dataLengthIn;
    int16_t status = CallRecordManager(r.operation, positionBlock, data, dataLength, key, r.keyNumber);
    EXPECT_EQ(status, c.results[i].status) << "request " << i;
    EXPECT_EQ(dataLength, c.results[i].dataLength) << "request " << i;
  }

  const std::vector<InterruptRecord>& made = machine.interrupts();
  ASSERT_EQ(made.size(), c.calls.size());
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(made[i].number, c.calls[i].number) << "interrupt " << i;
    EXPECT_EQ(made[i].in.ax, c.calls[i].axIn) << "interrupt " << i;
    if (c.calls[i].number == kMux && c.calls[i].axIn != 0xAB00) {
      EXPECT_EQ(made[i].in.bx, c.calls[i].bxIn) << "interrupt " << i;
    }
  }
  EXPECT_EQ(CurrentGateState().serverProcessId, c.processIdAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallGateTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GateCase>& info) { return info.param.name; });

class CallGateBlockTest : public ::testing::Test {
 protected:
  void SetUp() override { CurrentGateState() = GateState{}; }
  void TearDown() override {
    platform::BindMachine(nullptr);
    CurrentGateState() = GateState{};
  }
};

uint32_t FieldAt(const std::vector<uint8_t>& block, size_t at) { return LoadLongAt(&block[at]); }

// Every far address of the block resolves to the very area the caller passed.
void ExpectResolvesTo(const ScriptedRequest& request, size_t field, const void* area, size_t size) {
  std::span<uint8_t> bytes;
  ASSERT_TRUE(request.ResolveField(field, 65535, bytes)) << "field " << field;
  EXPECT_EQ(static_cast<const void*>(bytes.data()), area) << "field " << field;
  EXPECT_EQ(bytes.size(), size) << "field " << field;
}

TEST_F(CallGateBlockTest, LaysOutEveryFieldOfTheParameterBlock) {
  ScriptedMachine machine(Dos(5));
  PositionBlock positionBlock{};
  uint8_t record[41] = {};
  uint8_t key[6] = {'A', 'B', 'C', ' ', ' ', ' '};
  std::vector<uint8_t> seenBlock;
  Registers seenRegisters;
  machine.setup().recordManager = [&](const ScriptedRequest& request) {
    ASSERT_EQ(request.block.size(), 28u);
    seenBlock.assign(request.block.begin(), request.block.end());
    seenRegisters = request.registers;
    ExpectResolvesTo(request, 0, record, sizeof record);
    ExpectResolvesTo(request, 6, positionBlock.data() + 38, positionBlock.size() - 38);
    ExpectResolvesTo(request, 10, positionBlock.data(), positionBlock.size());
    ExpectResolvesTo(request, 16, key, sizeof key);
    std::span<uint8_t> statusWord;
    ASSERT_TRUE(request.ResolveField(22, 65535, statusWord));
    EXPECT_EQ(statusWord.size(), 2u);
    // The block DS:DX point at is the block the fields were read from.
    std::span<uint8_t> self;
    ASSERT_TRUE(platform::ResolveArea(platform::FarAddress{request.registers.dx, request.registers.ds}, 28, self));
    EXPECT_EQ(self.data(), request.block.data());
    request.SetStatus(0);
  };
  platform::BindMachine(&machine);

  uint16_t dataLength = sizeof record;
  ASSERT_EQ(CallRecordManager(kOpGetEqual, positionBlock, AsBytes(record), dataLength, AsBytes(key), -2), 0);
  ASSERT_EQ(seenBlock.size(), 28u);

  uint32_t positionBlockAddress = FieldAt(seenBlock, 10);
  uint32_t positionAreaAddress = FieldAt(seenBlock, 6);
  EXPECT_EQ(positionAreaAddress >> 16, positionBlockAddress >> 16) << "same segment";
  EXPECT_EQ(positionAreaAddress & 0xFFFF, (positionBlockAddress & 0xFFFF) + 38);
  EXPECT_EQ(seenBlock[4] | seenBlock[5] << 8, 41);
  EXPECT_EQ(seenBlock[14] | seenBlock[15] << 8, kOpGetEqual);
  EXPECT_EQ(seenBlock[20], 255);
  EXPECT_EQ(seenBlock[21], 0xFE);
  EXPECT_EQ(seenBlock[26], 0x76);
  EXPECT_EQ(seenBlock[27], 0x61);
  // Every area has an address of its own.
  std::vector<uint32_t> addresses = {FieldAt(seenBlock, 0), positionBlockAddress, FieldAt(seenBlock, 16),
                                     FieldAt(seenBlock, 22)};
  for (size_t i = 0; i < addresses.size(); ++i)
    for (size_t j = i + 1; j < addresses.size(); ++j) EXPECT_NE(addresses[i], addresses[j]);
  // Nothing stays mapped after the request.
  std::span<uint8_t> stale;
  EXPECT_FALSE(platform::ResolveArea(platform::FarAddress{seenRegisters.dx, seenRegisters.ds}, 28, stale));
}

TEST_F(CallGateBlockTest, KeyNumberTravelsAsItsLowByteAndKeyLengthIsAlways255) {
  const struct {
    int16_t keyNumber;
    uint8_t byte;
  } cases[] = {{0, 0x00}, {-1, 0xFF}, {-2, 0xFE}, {3, 0x03}, {0x0102, 0x02}};
  for (const auto& c : cases) {
    CurrentGateState() = GateState{};
    ScriptedMachine machine(Dos(5));
    std::vector<uint8_t> block;
    machine.setup().recordManager = [&](const ScriptedRequest& request) {
      block.assign(request.block.begin(), request.block.end());
    };
    platform::BindMachine(&machine);
    PositionBlock positionBlock{};
    uint8_t key[1] = {0};
    uint16_t dataLength = 0;
    CallRecordManager(kOpOpen, positionBlock, {}, dataLength, key, c.keyNumber);
    ASSERT_EQ(block.size(), 28u);
    EXPECT_EQ(block[21], c.byte) << c.keyNumber;
    EXPECT_EQ(block[20], 255) << c.keyNumber;
  }
}

// The record manager works on the caller's areas in place; the gate copies
// back only the data length.
TEST_F(CallGateBlockTest, ReadLeavesRecordInPlaceAndLengthInTheCallersVariable) {
  ScriptedMachine machine(Dos(5));
  machine.setup().recordManager = [](const ScriptedRequest& request) {
    std::span<uint8_t> data, key, position;
    ASSERT_TRUE(request.ResolveField(0, request.DataLength(), data));
    ASSERT_TRUE(request.ResolveField(16, 255, key));
    ASSERT_TRUE(request.ResolveField(10, 128, position));
    ASSERT_GE(data.size(), 5u);
    std::memcpy(data.data(), "HELLO", 5);
    key[0] = 'K';
    position[0] = 0x5A;
    request.SetDataLength(5);
    request.SetStatus(0);
  };
  platform::BindMachine(&machine);
  PositionBlock positionBlock{};
  uint8_t record[41];
  std::memset(record, '.', sizeof record);
  uint8_t key[6] = {' ', ' ', ' ', ' ', ' ', ' '};
  uint16_t dataLength = sizeof record;
  ASSERT_EQ(CallRecordManager(kOpGetNext, positionBlock, AsBytes(record), dataLength, AsBytes(key), 0), 0);
  EXPECT_EQ(dataLength, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 6), "HELLO.");
  EXPECT_EQ(key[0], 'K');
  EXPECT_EQ(positionBlock[0], 0x5A);

  // A caller that reuses the variable hands that length to its next request.
  uint16_t seenLength = 0;
  machine.setup().recordManager = [&](const ScriptedRequest& request) { seenLength = request.DataLength(); };
  CallRecordManager(kOpGetNext, positionBlock, AsBytes(record), dataLength, AsBytes(key), 0);
  EXPECT_EQ(seenLength, 5);
}

TEST_F(CallGateBlockTest, ServerReceivesTheSameBlockOnEveryResubmission) {
  ScriptedMachine machine(Server(9, 3));
  machine.setup().recordManager = [](const ScriptedRequest& request) { request.SetStatus(0); };
  platform::BindMachine(&machine);
  PositionBlock positionBlock{};
  uint8_t key[14] = {};
  uint16_t dataLength = 0;
  ASSERT_EQ(CallRecordManager(kOpOpen, positionBlock, {}, dataLength, key, 0), 0);
  std::vector<Registers> submissions;
  for (const InterruptRecord& record : machine.interrupts()) {
    if (record.number == kMux && record.in.ax != 0xAB00) submissions.push_back(record.in);
  }
  ASSERT_EQ(submissions.size(), 4u);
  for (const Registers& r : submissions) {
    EXPECT_EQ(r.ds, submissions[0].ds);
    EXPECT_EQ(r.dx, submissions[0].dx);
  }
  EXPECT_EQ(machine.CountInterrupts(kYield), 3u);
  EXPECT_EQ(machine.CountInterrupts(kDirect), 0u);
}

TEST(FileNameKeyTest, PadsWithBlanksToFourteen) {
  const struct {
    const char* name;
    const char* key;
  } cases[] = {{"MAILINDX.BTR", "MAILINDX.BTR  "},
               {"BBSUSER.BTR", "BBSUSER.BTR   "},
               {"", "              "},
               {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMN"}};
  for (const auto& c : cases) {
    FileNameKey key = MakeFileNameKey(c.name);
    EXPECT_EQ(std::string(key.begin(), key.end()), c.key) << c.name;
  }
}

}  // namespace

}  // namespace utility
