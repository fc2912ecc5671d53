/*
 * Plays the PC in software: memory reads and interrupts are answered with constants, apart from
 * the yield, which goes to the Linux scheduler, and the record manager's interrupt, which goes to
 * ServeInterrupt. CurrentMachine picks this machine or the bound one at each call, so a binding
 * takes effect at once.
 */
#include "platform/machine.h"

#include <sched.h>

#include "platform/record_manager_interrupt.h"
#include "recordmanager/interrupt_contract.h"

namespace platform {
namespace {

using recordmanager::kRecordManagerEntryOffset;
using recordmanager::kRecordManagerEntrySegment;
using recordmanager::kRecordManagerVectorOffsetWord;
using recordmanager::kRecordManagerVectorSegmentWord;
using recordmanager::kVectorTableSegment;

constexpr uint8_t kDosMajorVersion = 5;
constexpr uint8_t kDosMinorVersion = 0;

// The PC the utilities run on under Linux: DOS 5.0, the record manager
// resident, no multi-tasking server.
class ProductionMachine : public Machine {
 public:
  // Gives the record manager's vector the same entry address as the DOS get-vector call below; the
  // two must agree, whichever way a program looks for it. Other words read as 0.
  uint16_t ReadWord(uint16_t segment, uint16_t offset) override {
    if (segment != kVectorTableSegment) return 0;
    if (offset == kRecordManagerVectorOffsetWord) return kRecordManagerEntryOffset;
    if (offset == kRecordManagerVectorSegmentWord) return kRecordManagerEntrySegment;
    return 0;
  }

  void Interrupt(uint8_t number, Registers& registers) override {
    switch (number) {
      case kDosInterrupt:
        ServeDos(registers);
        break;
      case kMultiplexInterrupt:
        // No server answers: AL stays as it came, never kServerSignature.
        break;
      case kSystemServicesInterrupt:
        if (registers.ax == kYieldTimeSlice) sched_yield();
        break;
      case kRecordManagerInterrupt:
        // DS:DX is the far address of the parameter block. The status goes back through that
        // block's status address, so the registers stay as they came.
        platform::ServeInterrupt(registers.ds, registers.dx);
        break;
      default:
        break;
    }
  }

 private:
  // Functions other than these two leave the registers untouched.
  static void ServeDos(Registers& registers) {
    if (registers.ah() == kDosGetVector) {
      bool recordManager = registers.al() == kRecordManagerInterrupt;
      registers.bx = recordManager ? kRecordManagerEntryOffset : 0;
      registers.es = recordManager ? kRecordManagerEntrySegment : 0;
    } else if (registers.ah() == kDosGetVersion) {
      // DOS gives the major version in AL and the minor in AH, so 5.0 is 0 << 8 | 5 = 0x0005.
      registers.ax = static_cast<uint16_t>(kDosMinorVersion << 8 | kDosMajorVersion);
    }
  }
};

ProductionMachine productionMachine;
Machine* boundMachine = nullptr;

}  // namespace

Machine& CurrentMachine() { return boundMachine ? *boundMachine : productionMachine; }

void BindMachine(Machine* machine) { boundMachine = machine; }

}  // namespace platform
