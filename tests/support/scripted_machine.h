// A machine whose answers a test chooses, for the call gate and the frame:
// the record manager resident or not, the DOS version, a multi-tasking server
// that hands out process identifiers and refuses requests, and what a
// record-manager request does. Every interrupt made is recorded in order with
// its registers on the way in and on the way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/machine.h"

namespace platform {

// A record-manager request as the scripted machine received it.
struct ScriptedRequest {
  uint8_t interruptNumber = 0;  // 0x7B, or 0x2F when it came through the server
  Registers registers;          // as they came in
  std::span<uint8_t> block;     // the parameter block; empty when DS:DX resolve to nothing

  // The area whose far address is stored at `fieldOffset` of the block,
  // at most `maxLength` bytes of it. False when the address does not resolve.
  bool ResolveField(size_t fieldOffset, size_t maxLength, std::span<uint8_t>& bytes) const;

  // Stores `status` through the block's status address.
  bool SetStatus(int16_t status) const;
  // The data length the block carries, in and out.
  uint16_t DataLength() const;
  void SetDataLength(uint16_t length) const;
};

using RecordManagerScript = std::function<void(const ScriptedRequest&)>;

struct ScriptedMachineSetup {
  bool recordManagerResident = true;  // else the 0x7B vector offset is 0x0000
  uint8_t dosMajorVersion = 5;
  uint8_t dosMinorVersion = 0;
  bool serverPresent = false;
  uint16_t serverProcessId = 1;  // what the server hands out on function 0xAB01
  int serverRefusals = 0;        // how many submissions it refuses before accepting again
  // What a request does; when empty the real record manager serves it.
  RecordManagerScript recordManager;
};

struct InterruptRecord {
  uint8_t number = 0;
  Registers in;
  Registers out;
};

struct WordRead {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

class ScriptedMachine : public Machine {
 public:
  explicit ScriptedMachine(ScriptedMachineSetup setup = {}) : setup_(std::move(setup)) {}

  uint16_t ReadWord(uint16_t segment, uint16_t offset) override;
  void Interrupt(uint8_t number, Registers& registers) override;

  ScriptedMachineSetup& setup() { return setup_; }
  const std::vector<InterruptRecord>& interrupts() const { return interrupts_; }
  const std::vector<WordRead>& wordReads() const { return wordReads_; }
  // How many interrupts `number` were made.
  size_t CountInterrupts(uint8_t number) const;

 private:
  void ServeDos(Registers& registers);
  void ServeMultiplex(Registers& registers);
  void ServeRequest(uint8_t number, const Registers& registers);

  ScriptedMachineSetup setup_;
  std::vector<InterruptRecord> interrupts_;
  std::vector<WordRead> wordReads_;
};

// Binds a machine for the life of the object and restores the production
// binding after it.
class ScopedMachineBinding {
 public:
  explicit ScopedMachineBinding(Machine& machine) { BindMachine(&machine); }
  ~ScopedMachineBinding() { BindMachine(nullptr); }
  ScopedMachineBinding(const ScopedMachineBinding&) = delete;
  ScopedMachineBinding& operator=(const ScopedMachineBinding&) = delete;
};

}  // namespace platform
