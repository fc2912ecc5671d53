#include "platform/record_manager_interrupt.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "platform/address_map.h"
#include "platform/interrupt_face_state.h"
#include "platform/reason_line.h"
#include "recordmanager/interrupt_contract.h"
#include "recordmanager/little_endian.h"
#include "recordmanager/mapping_guard.h"
#include "recordmanager/record_manager.h"

namespace platform {
// This face translates the interrupt contract into the engine's calls.
using namespace recordmanager;

namespace {

constexpr size_t kParameterBlockSize = sizeof(ParameterBlock);

platform::FarAddress Address(const uint8_t* p) { return platform::FarAddress{LoadWordAt(p), LoadWordAt(p + 2)}; }

// One request, its areas resolved. An area that does not resolve is empty.
struct Request {
  uint8_t* block;  // where the caller's parameter block stands
  uint16_t operation;
  int keyNumber;
  uint16_t dataLength;
  std::span<uint8_t> data;
  std::span<uint8_t> key;
  std::span<uint8_t> position;  // empty unless all 128 bytes resolve
};

std::span<uint8_t> Resolve(const uint8_t* addressField, size_t length) {
  std::span<uint8_t> bytes;
  if (!platform::ResolveArea(Address(addressField), length, bytes)) return {};
  return bytes;
}

RecordFile* FileOf(const Request& request) {
  OpenSlot* slot = SlotHeldBy(request.position);
  return slot != nullptr ? slot->file.get() : nullptr;
}

// A file name travels as the key buffer up to its first blank or NUL.
std::string FileName(const Request& request) {
  std::string name;
  for (uint8_t c : request.key) {
    if (c == ' ' || c == 0) break;
    name.push_back(static_cast<char>(c));
  }
  return name;
}

// The status the program sees cannot say which link was refused or which
// spellings a name matched; the operator reads that on standard error. A
// screen that fails here fails again at the program's next screen write.
Status WithReasonShown(Status status) {
  std::string reason = TakeRefusalReason();
  bool shown = status != kSuccess && !reason.empty();
  NoteRefusalShown(shown);
  if (shown) WriteReasonLine(reason + " (status " + std::to_string(status) + ")");
  return status;
}

Status ServeOpen(const Request& request) {
  if (request.position.empty()) return kFileNotOpen;
  std::string name = FileName(request);
  if (name.empty()) return kInvalidFileName;
  // A block reused without Close would otherwise strand its file open, locked.
  if (RecordFile* previous = FileOf(request)) {
    previous->Close();
    ReleaseOpenFile(request.position);
  }
  std::unique_ptr<RecordFile> file;
  Status status = WithReasonShown(OpenFile(name, request.keyNumber, file));
  if (status == kSuccess) HoldOpenFile(request.position, std::move(file), name);
  return status;
}

Status ServeClose(const Request& request) {
  OpenSlot* slot = SlotHeldBy(request.position);
  if (slot == nullptr) return kFileNotOpen;
  // What was written since the Open went into a file nobody can reach by
  // its name any more; the program must not go on as if it were kept.
  if (!StillNamedBy(*slot->file, slot->name)) StopOnFileChangedUnderUs(slot->name);
  Status status = slot->file->Close();
  ReleaseOpenFile(request.position);
  return status;
}

Status ServeCreate(const Request& request) {
  std::string name = FileName(request);
  if (name.empty()) return kInvalidFileName;
  return WithReasonShown(CreateFile(name, request.data, request.keyNumber == 0));
}

bool ValidKey(const RecordFile& file, int keyNumber) {
  return keyNumber >= 0 && keyNumber < file.Description().keyCount;
}

// Leaves the value of the key used in the key buffer, checked beforehand to fit.
void ReturnKey(const Request& request, RecordFile& file, std::span<const uint8_t> record) {
  file.WriteKeyValue(request.keyNumber, record, request.key.data());
}

Status ServeWrite(const Request& request, RecordFile& file) {
  if (!ValidKey(file, request.keyNumber)) return kInvalidKeyNumber;
  uint16_t recordLength = file.Description().recordLength;
  if (request.dataLength != recordLength || request.data.size() < recordLength) return kDataBufferLength;
  if (request.key.size() < file.KeyLength(request.keyNumber)) return kKeyBufferTooShort;
  std::span<const uint8_t> record = request.data.first(recordLength);
  Status status = request.operation == kOpInsert ? file.Insert(record) : file.Update(record);
  if (status == kSuccess) ReturnKey(request, file, record);
  return status;
}

Status ServeRead(const Request& request, RecordFile& file) {
  bool keyed = request.operation != kOpStepNext;
  if (keyed && !ValidKey(file, request.keyNumber)) return kInvalidKeyNumber;
  uint16_t recordLength = file.Description().recordLength;
  if (request.data.size() < recordLength) return kDataBufferLength;
  if (keyed && request.key.size() < file.KeyLength(request.keyNumber)) return kKeyBufferTooShort;
  std::span<const uint8_t> record;
  Status status;
  switch (request.operation) {
    case kOpGetFirst:
      status = file.GetFirst(request.keyNumber, record);
      break;
    case kOpGetNext:
      status = file.GetNext(request.keyNumber, record);
      break;
    case kOpGetEqual:
      status = file.GetEqual(request.keyNumber, request.key, record);
      break;
    default:
      status = file.StepNext(record);
      break;
  }
  if (status != kSuccess) return status;
  std::memcpy(request.data.data(), record.data(), recordLength);
  StoreWordAt(request.block + offsetof(ParameterBlock, dataBufferLength), recordLength);
  if (keyed) ReturnKey(request, file, record);
  return kSuccess;
}

Status Serve(const Request& request) {
  switch (request.operation) {
    case kOpOpen:
      return ServeOpen(request);
    case kOpCreate:
      return ServeCreate(request);
    case kOpClose:
      return ServeClose(request);
    case kOpInsert:
    case kOpUpdate:
    case kOpGetEqual:
    case kOpGetNext:
    case kOpGetFirst:
    case kOpStepNext:
      break;
    default:
      return kInvalidOperation;
  }
  RecordFile* file = FileOf(request);
  if (file == nullptr) return kFileNotOpen;
  if (request.operation == kOpInsert || request.operation == kOpUpdate) return ServeWrite(request, *file);
  return ServeRead(request, *file);
}

}  // namespace

void ServeInterrupt(uint16_t segment, uint16_t offset) {
  std::span<uint8_t> block;
  if (!platform::ResolveArea(platform::FarAddress{offset, segment}, kParameterBlockSize, block) ||
      block.size() < kParameterBlockSize) {
    return;
  }
  // The fields are read where they stand, each with the width it was
  // stored with, and all of them before the request is served.
  const uint8_t* fields = block.data();
  std::span<uint8_t> statusWord = Resolve(fields + offsetof(ParameterBlock, statusAddress), 2);
  if (statusWord.size() < 2) return;
  Status status = kInvalidOperation;
  if (LoadWordAt(fields + offsetof(ParameterBlock, interfaceId)) == kInterfaceId) {
    Request request;
    request.block = block.data();
    request.dataLength = LoadWordAt(fields + offsetof(ParameterBlock, dataBufferLength));
    request.operation = LoadWordAt(fields + offsetof(ParameterBlock, operationCode));
    request.keyNumber = static_cast<int8_t>(fields[offsetof(ParameterBlock, keyNumberByte)]);
    request.data = Resolve(fields + offsetof(ParameterBlock, dataBufferAddress), request.dataLength);
    request.key =
        Resolve(fields + offsetof(ParameterBlock, keyBufferAddress), fields[offsetof(ParameterBlock, keyBufferLength)]);
    request.position = Resolve(fields + offsetof(ParameterBlock, positionBlockAddress), kPositionBlockSize);
    if (request.position.size() < kPositionBlockSize) request.position = {};
    status = Serve(request);
  }
  StoreWordAt(statusWord.data(), static_cast<uint16_t>(status));
}

}  // namespace platform
