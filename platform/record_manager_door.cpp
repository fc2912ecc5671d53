/*
 * Turns position blocks into the open files behind them and passes those to the record manager, so
 * a copy and its model are matched by handle. The calls that take a pair do nothing unless both
 * blocks hold different open files.
 */
#include "platform/record_manager_door.h"

#include <string>

#include "platform/interrupt_face_state.h"
#include "platform/reason_line.h"
#include "recordmanager/process_services.h"
#include "recordmanager/record_manager.h"

namespace platform {
namespace {

// The two files of a copy, both open and not one and the same.
bool CopyAndModel(const PositionBlock& model, const PositionBlock& copy, OpenSlot*& from, OpenSlot*& to) {
  // Both pointers are set even when the answer is false, and either may then be null; use them
  // only after true.
  from = SlotHeldBy(model);
  to = SlotHeldBy(copy);
  return from != nullptr && to != nullptr && from != to;
}

}  // namespace

void StartOneJobProgram() {
  recordmanager::ProcessServices services;
  services.keepFreedMemory = true;
  services.mappingGuard = true;
  services.exitFlush = true;
  recordmanager::UseProcessServices(services);
}

void GiveCopyTheOwnerOf(const PositionBlock& model, const PositionBlock& copy) {
  OpenSlot *from, *to;
  if (!CopyAndModel(model, copy, from, to)) return;
  recordmanager::Status status = recordmanager::GiveOwnershipOf(*from->file, *to->file);
  std::string reason = recordmanager::TakeRefusalReason();
  if (status == recordmanager::kSuccess) return;
  // Without a reason from the record manager, the line falls back on the copy's name and the
  // status text.
  if (reason.empty()) reason = to->name + ": " + recordmanager::StatusText(status);
  WriteReasonLine(reason + "; it keeps its own owner and mode, not those of " + from->name + " (status " +
                  std::to_string(status) + ")");
}

void ExpectCopyOf(const PositionBlock& model, const PositionBlock& copy) {
  OpenSlot *from, *to;
  // The count is the model's at this moment, so call this once the model holds its records.
  if (CopyAndModel(model, copy, from, to)) to->file->ExpectInserts(from->file->Description().recordCount);
}

bool TakeRefusalShown() { return TakeRefusalShownNote(); }

}  // namespace platform
