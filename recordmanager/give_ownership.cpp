// A file made from another (a recovered copy, a rebuilt mail index) takes
// the other's owner and permissions, through the descriptors the opens
// hold: a name in a directory another account may write can be made to
// stand for a third account's file at any moment, and root would give that
// file away.
#include <cerrno>
#include <cstring>

#include "recordmanager/created_files.h"
#include "recordmanager/env.h"
#include "recordmanager/record_file.h"
#include "recordmanager/record_manager.h"
#include "recordmanager/refusal_reason.h"

namespace recordmanager {
namespace {

// The engine's own open behind the interface; null for another kind.
const RecordFileImpl* Opened(const RecordFile& file) {
  const auto* opened = dynamic_cast<const RecordFileImpl*>(&file);
  return opened != nullptr && opened->Descriptor() >= 0 ? opened : nullptr;
}

}  // namespace

Status OwnershipOf(const RecordFile& file, FileOwnership& ownership) {
  const RecordFileImpl* opened = Opened(file);
  if (opened == nullptr) return kFileNotOpen;
  FileFacts facts;
  if (CurrentEnv().Facts(opened->Descriptor(), facts) != 0) return kIoError;
  ownership = facts.ownership;
  return kSuccess;
}

bool MadeByLatestCreate(const RecordFile& file) {
  const RecordFileImpl* opened = Opened(file);
  FileIdentity identity;
  return opened != nullptr && CurrentEnv().Identity(opened->Descriptor(), identity) == 0 &&
         LatestCreateMade(opened->Path(), identity);
}

Status GiveOwnershipOf(const RecordFile& model, RecordFile& copy) {
  NoteRefusal("");
  FileOwnership ownership;
  Status status = OwnershipOf(model, ownership);
  const RecordFileImpl* opened = Opened(copy);
  if (status != kSuccess || opened == nullptr) return status != kSuccess ? status : kFileNotOpen;
  if (!MadeByLatestCreate(copy)) {
    NoteRefusal(opened->Path() + " is not the file this program created under that name");
    return kInvalidFileName;
  }
  int error = CurrentEnv().SetOwnership(opened->Descriptor(), ownership);
  if (error == 0) return kSuccess;
  NoteRefusal(opened->Path() + ": " + std::strerror(error));
  return error == EACCES || error == EPERM || error == EROFS ? kReadOnlyWrite : kIoError;
}

}  // namespace recordmanager
