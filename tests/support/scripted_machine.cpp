/*
 * Plays the machine beneath the call gate: it answers word reads and interrupts from the setup and
 * records both. A record-manager request comes by its own interrupt or through the multiplex
 * server, and both ways end in ServeRequest, which hands it to the setup's handler or, without
 * one, to the real record manager. The handler reaches the caller's memory through far addresses
 * held in the parameter block. Server refusals are counted down in the setup itself, so the setup
 * changes as requests arrive.
 */
#include "tests/support/scripted_machine.h"

#include "platform/address_map.h"
#include "platform/record_manager_interrupt.h"
#include "recordmanager/interrupt_contract.h"
#include "recordmanager/little_endian.h"

namespace platform {
namespace {

using recordmanager::kRecordManagerEntryOffset;
using recordmanager::kRecordManagerEntrySegment;
using recordmanager::kRecordManagerVectorOffsetWord;
using recordmanager::kRecordManagerVectorSegmentWord;
using recordmanager::kVectorTableSegment;
using recordmanager::ParameterBlock;

constexpr size_t kParameterBlockSize = sizeof(ParameterBlock);
constexpr size_t kDataLengthField = offsetof(ParameterBlock, dataBufferLength);
constexpr size_t kStatusAddressField = offsetof(ParameterBlock, statusAddress);
constexpr uint8_t kServerRefused = 0x01;

void SetLowByte(uint16_t& word, uint8_t value) { word = static_cast<uint16_t>((word & 0xFF00) | value); }

}  // namespace

bool ScriptedRequest::ResolveField(size_t fieldOffset, size_t maxLength, std::span<uint8_t>& bytes) const {
  // A far address takes 4 bytes, offset word first and segment word after it. An empty block fails
  // here, before anything is indexed.
  if (block.size() < fieldOffset + 4) return false;
  FarAddress address{LoadWordAt(&block[fieldOffset]), LoadWordAt(&block[fieldOffset + 2])};
  return ResolveArea(address, maxLength, bytes);
}

bool ScriptedRequest::SetStatus(int16_t status) const {
  std::span<uint8_t> word;
  if (!ResolveField(kStatusAddressField, 2, word) || word.size() < 2) return false;
  StoreWordAt(word.data(), static_cast<uint16_t>(status));
  return true;
}

uint16_t ScriptedRequest::DataLength() const {
  return block.size() < kParameterBlockSize ? 0 : LoadWordAt(&block[kDataLengthField]);
}

void ScriptedRequest::SetDataLength(uint16_t length) const {
  if (block.size() >= kParameterBlockSize) StoreWordAt(&block[kDataLengthField], length);
}

uint16_t ScriptedMachine::ReadWord(uint16_t segment, uint16_t offset) {
  // Logged before the answer is chosen, so reads answered with 0 are recorded too.
  wordReads_.push_back(WordRead{segment, offset});
  if (segment != kVectorTableSegment || !setup_.recordManagerResident) return 0;
  if (offset == kRecordManagerVectorOffsetWord) return kRecordManagerEntryOffset;
  if (offset == kRecordManagerVectorSegmentWord) return kRecordManagerEntrySegment;
  return 0;
}

void ScriptedMachine::Interrupt(uint8_t number, Registers& registers) {
  InterruptRecord record;
  record.number = number;
  // Copied now because the handlers below change the registers in place.
  record.in = registers;
  switch (number) {
    case kDosInterrupt:
      ServeDos(registers);
      break;
    case kMultiplexInterrupt:
      ServeMultiplex(registers);
      break;
    case kRecordManagerInterrupt:
      ServeRequest(number, registers);
      break;
    default:  // 0x15 yields: nothing to do here
      break;
  }
  record.out = registers;
  interrupts_.push_back(record);
}

size_t ScriptedMachine::CountInterrupts(uint8_t number) const {
  size_t count = 0;
  for (const InterruptRecord& record : interrupts_) count += record.number == number;
  return count;
}

void ScriptedMachine::ServeDos(Registers& registers) {
  if (registers.ah() == kDosGetVector) {
    bool recordManager = registers.al() == kRecordManagerInterrupt && setup_.recordManagerResident;
    registers.bx = recordManager ? kRecordManagerEntryOffset : 0;
    registers.es = recordManager ? kRecordManagerEntrySegment : 0;
  } else if (registers.ah() == kDosGetVersion) {
    // The major version goes in the low byte and the minor in the high byte: 5 and 0 give 0x0005.
    registers.ax = static_cast<uint16_t>(setup_.dosMinorVersion << 8 | setup_.dosMajorVersion);
  }
}

void ScriptedMachine::ServeMultiplex(Registers& registers) {
  if (!setup_.serverPresent || registers.ah() != kServerFunctions) return;
  if (registers.ax == kServerPresenceQuery) {
    SetLowByte(registers.ax, kServerSignature);
    return;
  }
  if (registers.ax != kServerFirstRequest && registers.ax != kServerRequest) return;
  // With two refusals set, two submissions get the refusal code without being served, and the
  // third goes through.
  if (setup_.serverRefusals > 0) {
    --setup_.serverRefusals;
    SetLowByte(registers.ax, kServerRefused);
    return;
  }
  // Must be tested before SetLowByte overwrites the function number in AX.
  bool first = registers.ax == kServerFirstRequest;
  ServeRequest(kMultiplexInterrupt, registers);
  SetLowByte(registers.ax, 0);
  if (first) registers.bx = setup_.serverProcessId;
}

void ScriptedMachine::ServeRequest(uint8_t number, const Registers& registers) {
  if (!setup_.recordManager) {
    platform::ServeInterrupt(registers.ds, registers.dx);
    return;
  }
  ScriptedRequest request;
  request.interruptNumber = number;
  request.registers = registers;
  std::span<uint8_t> block;
  // A block that resolves only in part is left out whole, so a handler sees either a full
  // parameter block or an empty one.
  if (ResolveArea(FarAddress{registers.dx, registers.ds}, kParameterBlockSize, block) &&
      block.size() == kParameterBlockSize) {
    request.block = block;
  }
  setup_.recordManager(request);
}

}  // namespace platform
