#include "utility/callgate.h"

#include <cstring>

#include "platform/address_map.h"
#include "platform/machine.h"
#include "utility/operations.h"
#include "utility/record_fields.h"

namespace utility {

namespace {

using recordmanager::kInterfaceId;
using recordmanager::kKeyBufferLengthAlways;
using recordmanager::kPositionAreaOffset;
using recordmanager::kRecordManagerEntryOffset;

constexpr uint8_t kFirstServerDosVersion = 3;

using platform::kServerFirstRequest;
using platform::kServerPresenceQuery;
using platform::kServerRequest;
using platform::kServerSignature;
using platform::kYieldTimeSlice;
constexpr uint16_t kGetRecordManagerVector = platform::kDosGetVector << 8 | platform::kRecordManagerInterrupt;
constexpr uint16_t kGetDosVersion = platform::kDosGetVersion << 8;

GateState gateState;

// Asked through DOS on every request: the record manager may have been
// unloaded since the last one.
bool RecordManagerResident(platform::Machine& machine) {
  platform::Registers registers;
  registers.ax = kGetRecordManagerVector;
  machine.Interrupt(platform::kDosInterrupt, registers);
  return registers.bx == kRecordManagerEntryOffset;
}

// Before DOS 3 there is no multiplex interrupt to ask, so the server is taken
// as absent without settling the question.
void DetectServer(platform::Machine& machine, GateState& state) {
  platform::Registers version;
  version.ax = kGetDosVersion;
  machine.Interrupt(platform::kDosInterrupt, version);
  if (version.al() < kFirstServerDosVersion) {
    state.serverPresent = false;
    return;
  }
  state.serverChecked = true;
  platform::Registers query;
  query.ax = kServerPresenceQuery;
  machine.Interrupt(platform::kMultiplexInterrupt, query);
  state.serverPresent = query.al() == kServerSignature;
}

void StoreFarAddress(uint8_t (&field)[4], platform::FarAddress address) {
  StoreLong(field, static_cast<uint32_t>(address.segment) << 16 | address.offset);
}

void SubmitDirectly(platform::Machine& machine, platform::FarAddress block) {
  platform::Registers registers;
  registers.ds = block.segment;
  registers.dx = block.offset;
  machine.Interrupt(platform::kRecordManagerInterrupt, registers);
}

// The server may be busy with another task's request; it is offered the
// same block again after each yield until it takes it.
void SubmitThroughServer(platform::Machine& machine, GateState& state, platform::FarAddress block) {
  platform::Registers registers;
  for (;;) {
    registers = platform::Registers{};
    registers.ax = state.serverProcessId == 0 ? kServerFirstRequest : kServerRequest;
    registers.bx = state.serverProcessId;
    registers.ds = block.segment;
    registers.dx = block.offset;
    machine.Interrupt(platform::kMultiplexInterrupt, registers);
    if (registers.al() == 0) break;
    platform::Registers yield;
    yield.ax = kYieldTimeSlice;
    machine.Interrupt(platform::kSystemServicesInterrupt, yield);
  }
  if (state.serverProcessId == 0) state.serverProcessId = registers.bx;
}

}  // namespace

GateState& CurrentGateState() { return gateState; }

int16_t CallRecordManager(int16_t operation, PositionBlock& positionBlock, std::span<uint8_t> dataBuffer,
                          uint16_t& dataLength, std::span<uint8_t> keyBuffer, int16_t keyNumber) {
  platform::Machine& machine = platform::CurrentMachine();
  if (!RecordManagerResident(machine)) return kStatusNotLoaded;
  if (!gateState.serverChecked) DetectServer(machine, gateState);

  uint8_t statusWord[2] = {0, 0};
  ParameterBlock block;
  std::memset(&block, 0, sizeof block);
  platform::ScopedMapping data(dataBuffer);
  platform::ScopedMapping key(keyBuffer);
  platform::ScopedMapping position(positionBlock);
  platform::ScopedMapping status(statusWord);
  platform::ScopedMapping parameters(AsBytes(block));
  // Five areas always fit the address map; should they ever not, nothing
  // has been sent and the request could not reach the record manager.
  if (!data.mapped() || !key.mapped() || !position.mapped() || !status.mapped() || !parameters.mapped()) {
    return kStatusNotLoaded;
  }

  StoreFarAddress(block.dataBufferAddress, data.address());
  StoreWord(block.dataBufferLength, dataLength);
  StoreFarAddress(block.positionAreaAddress, platform::Advance(position.address(), kPositionAreaOffset));
  StoreFarAddress(block.positionBlockAddress, position.address());
  StoreWord(block.operationCode, static_cast<uint16_t>(operation));
  StoreFarAddress(block.keyBufferAddress, key.address());
  block.keyBufferLength = kKeyBufferLengthAlways;
  block.keyNumberByte = static_cast<uint8_t>(static_cast<uint16_t>(keyNumber) & 0xFF);
  StoreFarAddress(block.statusAddress, status.address());
  StoreWord(block.interfaceId, kInterfaceId);

  if (gateState.serverPresent) {
    SubmitThroughServer(machine, gateState, parameters.address());
  } else {
    SubmitDirectly(machine, parameters.address());
  }

  dataLength = LoadWord(block.dataBufferLength);
  return static_cast<int16_t>(LoadWord(statusWord));
}

FileNameKey MakeFileNameKey(const char* name) {
  FileNameKey key;
  key.fill(' ');
  size_t length = std::strlen(name);
  std::memcpy(key.data(), name, length < key.size() ? length : key.size());
  return key;
}

}  // namespace utility
