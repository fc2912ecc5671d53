#include "platform/record_manager_interrupt.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/address_map.h"
#include "platform/recordmanager/mapping_guard.h"
#include "platform/recordmanager/record_manager.h"

namespace recordmanager {
namespace {

constexpr size_t kParameterBlockSize = 28;
constexpr size_t kPositionBlockSize = 128;
constexpr uint16_t kInterfaceId = 0x6176;

enum Operation : uint16_t {
  kOpen = 0,
  kClose = 1,
  kInsert = 2,
  kUpdate = 3,
  kGetEqual = 5,
  kGetNext = 6,
  kGetFirst = 12,
  kCreate = 14,
  kStepNext = 24,
};

// What the position block holds for an open file: a handle into the table
// of open files, never anything the engine would trust without checking.
constexpr uint8_t kHandleMagic[4] = {'R', 'M', 'P', 'B'};

struct OpenSlot {
  std::unique_ptr<RecordFile> file;
  std::string name;  // as the Open gave it
  uint32_t generation = 0;
};

std::vector<OpenSlot>& OpenSlots() {
  static auto* slots = new std::vector<OpenSlot>();
  return *slots;
}

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Long(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void PutWord(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

void PutLong(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

platform::FarAddress Address(const uint8_t* p) { return platform::FarAddress{Word(p), Word(p + 2)}; }

// One request, its areas resolved. An area that does not resolve is empty.
struct Request {
  uint8_t* block;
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
  if (request.position.empty()) return nullptr;
  const uint8_t* handle = request.position.data();
  if (std::memcmp(handle, kHandleMagic, sizeof kHandleMagic) != 0) return nullptr;
  uint16_t slot = Word(handle + 4);
  auto& slots = OpenSlots();
  if (slot >= slots.size() || !slots[slot].file || slots[slot].generation != Long(handle + 6)) return nullptr;
  return slots[slot].file.get();
}

void ForgetFile(const Request& request) {
  uint16_t slot = Word(request.position.data() + 4);
  OpenSlots()[slot].file.reset();
  std::memset(request.position.data(), 0, kPositionBlockSize);
}

void RememberFile(const Request& request, std::unique_ptr<RecordFile> file, const std::string& name) {
  auto& slots = OpenSlots();
  size_t slot = 0;
  while (slot < slots.size() && slots[slot].file) ++slot;
  if (slot == slots.size()) slots.emplace_back();
  slots[slot].file = std::move(file);
  slots[slot].name = name;
  ++slots[slot].generation;
  std::memset(request.position.data(), 0, kPositionBlockSize);
  std::memcpy(request.position.data(), kHandleMagic, sizeof kHandleMagic);
  PutWord(request.position.data() + 4, static_cast<uint16_t>(slot));
  PutLong(request.position.data() + 6, slots[slot].generation);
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
// spellings a name matched; the operator reads that on standard error.
Status WithReasonShown(Status status) {
  std::string reason = TakeRefusalReason();
  if (status == kSuccess || reason.empty()) return status;
  std::string line = std::string(program_invocation_short_name) + ": " + reason + "\n";
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  return status;
}

Status ServeOpen(const Request& request) {
  if (request.position.empty()) return kFileNotOpen;
  std::string name = FileName(request);
  if (name.empty()) return kInvalidFileName;
  // A block reused without Close would otherwise strand its file open, locked.
  if (RecordFile* previous = FileOf(request)) {
    previous->Close();
    ForgetFile(request);
  }
  std::unique_ptr<RecordFile> file;
  Status status = WithReasonShown(OpenFile(name, request.keyNumber, file));
  if (status == kSuccess) RememberFile(request, std::move(file), name);
  return status;
}

Status ServeClose(const Request& request) {
  RecordFile* file = FileOf(request);
  if (file == nullptr) return kFileNotOpen;
  // What was written since the Open went into a file nobody can reach by
  // its name any more; the program must not go on as if it were kept.
  const std::string& name = OpenSlots()[Word(request.position.data() + 4)].name;
  if (!StillNamedBy(*file, name)) StopOnFileChangedUnderUs(name);
  Status status = file->Close();
  ForgetFile(request);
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
  Status status = request.operation == kInsert ? file.Insert(record) : file.Update(record);
  if (status == kSuccess) ReturnKey(request, file, record);
  return status;
}

Status ServeRead(const Request& request, RecordFile& file) {
  bool keyed = request.operation != kStepNext;
  if (keyed && !ValidKey(file, request.keyNumber)) return kInvalidKeyNumber;
  uint16_t recordLength = file.Description().recordLength;
  if (request.data.size() < recordLength) return kDataBufferLength;
  if (keyed && request.key.size() < file.KeyLength(request.keyNumber)) return kKeyBufferTooShort;
  std::span<const uint8_t> record;
  Status status;
  switch (request.operation) {
    case kGetFirst:
      status = file.GetFirst(request.keyNumber, record);
      break;
    case kGetNext:
      status = file.GetNext(request.keyNumber, record);
      break;
    case kGetEqual:
      status = file.GetEqual(request.keyNumber, request.key, record);
      break;
    default:
      status = file.StepNext(record);
      break;
  }
  if (status != kSuccess) return status;
  std::memcpy(request.data.data(), record.data(), recordLength);
  PutWord(request.block + 4, recordLength);
  if (keyed) ReturnKey(request, file, record);
  return kSuccess;
}

Status Serve(const Request& request) {
  switch (request.operation) {
    case kOpen:
      return ServeOpen(request);
    case kCreate:
      return ServeCreate(request);
    case kClose:
      return ServeClose(request);
    case kInsert:
    case kUpdate:
    case kGetEqual:
    case kGetNext:
    case kGetFirst:
    case kStepNext:
      break;
    default:
      return kInvalidOperation;
  }
  RecordFile* file = FileOf(request);
  if (file == nullptr) return kFileNotOpen;
  if (request.operation == kInsert || request.operation == kUpdate) return ServeWrite(request, *file);
  return ServeRead(request, *file);
}

}  // namespace

void ServeInterrupt(uint16_t segment, uint16_t offset) {
  std::span<uint8_t> block;
  if (!platform::ResolveArea(platform::FarAddress{offset, segment}, kParameterBlockSize, block) ||
      block.size() < kParameterBlockSize) {
    return;
  }
  std::span<uint8_t> statusWord = Resolve(&block[22], 2);
  if (statusWord.size() < 2) return;
  Status status = kInvalidOperation;
  if (Word(&block[26]) == kInterfaceId) {
    Request request;
    request.block = block.data();
    request.dataLength = Word(&block[4]);
    request.operation = Word(&block[14]);
    request.keyNumber = static_cast<int8_t>(block[21]);
    request.data = Resolve(&block[0], request.dataLength);
    request.key = Resolve(&block[16], block[20]);
    request.position = Resolve(&block[10], kPositionBlockSize);
    if (request.position.size() < kPositionBlockSize) request.position = {};
    status = Serve(request);
  }
  PutWord(statusWord.data(), static_cast<uint16_t>(status));
}

}  // namespace recordmanager
