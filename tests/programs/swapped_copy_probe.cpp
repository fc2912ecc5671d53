// mailpurge on the production machine, except that right after its Create
// has made MAILINDX.NEW, PLANTED.NEW is renamed over that name: what another
// account can do between two requests in a directory it may write. The
// copy then opened is not the file the Create made.
#include <cstdio>
#include <span>

#include "mail/purge_mail_index.h"
#include "platform/address_map.h"
#include "platform/machine.h"
#include "recordmanager/interrupt_contract.h"
#include "recordmanager/little_endian.h"
#include "utility/frame.h"

namespace {

class SwappingMachine : public platform::Machine {
 public:
  explicit SwappingMachine(platform::Machine& production) : production_(production) {}

  uint16_t ReadWord(uint16_t segment, uint16_t offset) override { return production_.ReadWord(segment, offset); }

  void Interrupt(uint8_t number, platform::Registers& registers) override {
    bool create = number == platform::kRecordManagerInterrupt && Operation(registers) == recordmanager::kOpCreate;
    production_.Interrupt(number, registers);
    if (create && !swapped_) swapped_ = std::rename("PLANTED.NEW", "MAILINDX.NEW") == 0;
  }

 private:
  // The operation code of the parameter block at DS:DX.
  static int Operation(const platform::Registers& registers) {
    std::span<uint8_t> block;
    if (!platform::ResolveArea(platform::FarAddress{registers.dx, registers.ds}, sizeof(recordmanager::ParameterBlock),
                               block)) {
      return -1;
    }
    return static_cast<int16_t>(LoadWordAt(block.data() + offsetof(recordmanager::ParameterBlock, operationCode)));
  }

  platform::Machine& production_;
  bool swapped_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  SwappingMachine machine(platform::CurrentMachine());
  platform::BindMachine(&machine);
  const utility::UtilityDescription utility = {"mailpurge", "swapped_copy_probe: mailpurge with its copy swapped.\n",
                                               false};
  return utility::RunUtility(argc, argv, utility, mail::PurgeMailIndex);
}
