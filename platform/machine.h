// The PC as the utilities see it: real-mode memory words and software
// interrupts. On Linux there is no such machine, so the production binding
// plays a PC with DOS 5.0 and the record manager resident, and tests bind a
// scripted machine that records every interrupt made.
#pragma once

#include <cstdint>

namespace platform {

struct Registers {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
  uint16_t ds = 0;
  uint16_t es = 0;

  uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
};

constexpr uint8_t kDosInterrupt = 0x21;
constexpr uint8_t kMultiplexInterrupt = 0x2F;
constexpr uint8_t kSystemServicesInterrupt = 0x15;
constexpr uint8_t kRecordManagerInterrupt = 0x7B;

// The services of those interrupts that the call gate uses: DOS functions
// by AH, the multi-tasking server's (AH 0xAB) and the yield by AX.
constexpr uint8_t kDosGetVersion = 0x30;
constexpr uint8_t kDosGetVector = 0x35;  // AL: the interrupt
constexpr uint8_t kServerFunctions = 0xAB;
constexpr uint16_t kServerPresenceQuery = 0xAB00;
constexpr uint8_t kServerSignature = 0x4D;  // "M" in AL: the server is there
constexpr uint16_t kServerFirstRequest = 0xAB01;
constexpr uint16_t kServerRequest = 0xAB02;
constexpr uint16_t kYieldTimeSlice = 0x1000;

class Machine {
 public:
  virtual ~Machine() = default;

  // A 16-bit word of real-mode memory, such as the interrupt vector table.
  virtual uint16_t ReadWord(uint16_t segment, uint16_t offset) = 0;

  // Software interrupt `number`; the service reads its arguments from the
  // registers and leaves its results in them.
  virtual void Interrupt(uint8_t number, Registers& registers) = 0;
};

// The machine every request goes to: the production binding unless a test
// has bound another one.
Machine& CurrentMachine();

// Binds `machine` for the rest of the run; nullptr restores the production
// binding. The caller keeps ownership.
void BindMachine(Machine* machine);

}  // namespace platform
