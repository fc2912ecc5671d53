#include "recordmanager/record_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "recordmanager/aside_file.h"
#include "recordmanager/env.h"
#include "recordmanager/exit_flush_registry.h"
#include "recordmanager/file_bytes.h"
#include "recordmanager/file_format.h"
#include "recordmanager/file_names.h"
#include "recordmanager/log_reader.h"

namespace recordmanager {
namespace {

// How many records ahead of a walk in physical order it asks for.
constexpr uint32_t kStepAhead = 6;

}  // namespace

// Rebuilds the records from the log as a file is opened.
class StoreLoader : public LogVisitor {
 public:
  // `logStart` is where the log begins in the adopted file bytes.
  StoreLoader(RecordFileImpl& file, size_t logStart) : file_(file), logStart_(logStart) {}

  void OnImage(const Image& image, size_t offset) override {
    RecordStore& store = file_.store_;
    if (image.kind == ImageKind::kClosing) {
      ++file_.replacedImages_;  // only dead weight once the file is written again
      return;
    }
    if (image.kind == ImageKind::kInsert) {
      // Ids only ever rise; an intact image that breaks that order is not
      // something this engine wrote, and counts as damage.
      if (store.size() > 0 && image.recordId <= store.Id(store.size() - 1)) {
        Damage(DamagedPiece::Kind::kRecordImages, offset, ImageSize(store.recordLength()));
        return;
      }
      store.AppendAdopted(image.recordId, logStart_ + offset + kImageHeaderSize);
      return;
    }
    uint32_t slot;
    if (!store.FindSlot(image.recordId, slot)) {
      Damage(DamagedPiece::Kind::kRecordImages, offset, ImageSize(store.recordLength()));
      return;
    }
    store.Replace(slot, image.record);
    ++file_.replacedImages_;
  }

  void OnDamage(size_t offset, size_t length) override {
    bool wholeImages = length % ImageSize(file_.store_.recordLength()) == 0;
    Damage(wholeImages ? DamagedPiece::Kind::kRecordImages : DamagedPiece::Kind::kUnknownBytes, offset, length);
  }

  bool damaged = false;

 private:
  void Damage(DamagedPiece::Kind kind, size_t offset, size_t length) {
    damaged = true;
    file_.NoteDamage(kind, logStart_ + offset, length);
    uint32_t place = file_.store_.size();
    if (file_.damagePlaces_.empty() || file_.damagePlaces_.back() != place) file_.damagePlaces_.push_back(place);
  }

  RecordFileImpl& file_;
  size_t logStart_;
};

RecordFileImpl::RecordFileImpl(const std::string& path, int fd, int openMode, const OpenOptions& options, Schema schema)
    : path_(path),
      fd_(fd),
      openMode_(openMode),
      options_(options),
      schema_(std::move(schema)),
      store_(schema_.description.recordLength) {
  description_ = schema_.description;
  FileFacts facts;
  writable_ = openMode != kOpenReadOnly && CurrentEnv().Facts(fd, facts) == 0 && facts.writable;
  indexes_.reserve(schema_.keys.size());
  uniqueChecks_.reserve(schema_.keys.size());
  for (const KeyLayout& key : schema_.keys) {
    indexes_.emplace_back(&key, &store_);
    uniqueChecks_.emplace_back(&key, &store_);
  }
}

LogWriter RecordFileImpl::WriterAt(uint64_t end) const {
  return LogWriter(fd_, end, openMode_ == kOpenAccelerated, ImageSize(description_.recordLength),
                   Reservations{options_.firstReservation, options_.reservationLimit});
}

Status RecordFileImpl::Load(const std::string& path, int fd, int openMode, const OpenOptions& options,
                            std::unique_ptr<RecordFile>& file) {
  Env& env = CurrentEnv();
  uint64_t size = 0;
  if (env.FileSize(fd, size) != 0 || size > (uint64_t{1} << 40)) {
    env.Close(fd);
    return kIoError;
  }
  FileBytes bytes;
  if (bytes.Load(fd, static_cast<size_t>(size), options.mapFilesFrom) != 0) {
    env.Close(fd);
    return kIoError;
  }
  std::span<const uint8_t> contents(bytes.data(), bytes.size());
  FileHeader header;
  Schema schema;
  if (!DecodeFileHeader(contents, header) || ParseCreationSpec(header.creationSpec, schema) != kSuccess ||
      schema.creationSpec.size() != header.creationSpec.size()) {
    env.Close(fd);
    return kNotRecordManagerFile;
  }

  std::unique_ptr<RecordFileImpl> opened(new RecordFileImpl(path, fd, openMode, options, std::move(schema)));
  uint16_t recordLength = opened->description_.recordLength;
  opened->imageSeed_ = header.imageSeed;
  opened->earlierLayout_ = header.earlierLayout;
  opened->condition_.imageSize = ImageSize(recordLength);
  for (int copy = 0; copy < 2; ++copy) {
    if (!header.copyDamaged[copy]) continue;
    opened->NoteDamage(DamagedPiece::Kind::kHeaderCopy, header.copyOffset[copy],
                       HeaderCopySize(header.creationSpec.size()));
    opened->rewriteAtFirstWrite_ = true;
  }
  std::span<const uint8_t> log = contents.subspan(std::min(header.logStart, contents.size()));
  opened->store_.Reserve(log.size() / ImageSize(recordLength));
  // The store owns the bytes from here; `contents` still views them.
  opened->store_.Adopt(std::move(bytes));
  StoreLoader loader(*opened, header.logStart);
  LogSummary summary = ReadLog(log, recordLength, header.imageSeed, loader);

  // Damage inside the file is for a read-only open (and recovery) to deal
  // with; writing to it would bury it under new images.
  if (opened->writable_ && loader.damaged) {
    opened->open_ = false;
    env.Close(fd);
    return kIoError;
  }
  uint64_t end = header.logStart + summary.intactEnd;
  opened->tornEnd_ = summary.tornEnd;
  if (summary.tornEnd) {
    opened->condition_.tornEndOffset = end;
    opened->condition_.tornEndLength = size - end;
  }
  opened->writer_ = opened->WriterAt(end);
  if (opened->store_.size() > 0) opened->nextId_ = opened->store_.Id(opened->store_.size() - 1) + 1;
  opened->description_.recordCount = opened->store_.size();
  opened->description_.closedCleanly = summary.closedCleanly && !header.earlierLayout;
  if (openMode == kOpenAccelerated) RegisterAcceleratedFile(opened.get());
  file = std::move(opened);
  return kSuccess;
}

void RecordFileImpl::NoteDamage(DamagedPiece::Kind kind, uint64_t offset, uint64_t length) {
  condition_.damage.push_back(DamagedPiece{kind, offset, length});
}

RecordFileImpl::~RecordFileImpl() {
  if (open_) Close();
}

Status RecordFileImpl::Close() {
  if (!open_) return kFileNotOpen;
  Status status = kSuccess;
  if (openMode_ != kOpenReadOnly) {
    // A file only read is left exactly as it was, and not synced.
    if (written_) status = CloseWritten();
    // Records read after Close are past their validity; the windows go now,
    // for each keeps the descriptor, and with it the lock, alive.
    writer_ = LogWriter();
  }
  if (openMode_ == kOpenAccelerated) UnregisterAcceleratedFile(this);
  // The records and their keys go too: a mapping of the file keeps its
  // description, and so its lock, alive after the descriptor is closed.
  indexes_.clear();
  uniqueChecks_.clear();
  store_ = RecordStore(description_.recordLength);
  CurrentEnv().Close(fd_);
  open_ = false;
  current_ = kNoSlot;
  return status;
}

// The reserve goes back before a rewrite needs the room; a rewrite at
// Close writes the closing image into the new file, which is synced
// before it takes the name.
Status RecordFileImpl::CloseWritten() {
  Status status = writer_.Flush();
  recordsLostAtClose_ = writer_.ImagesLost();
  if (status == kSuccess && Wasteful(true) && Compact(true) == kSuccess) return SyncName();
  std::vector<uint8_t> closing = ClosingImage();
  Status sealed = writer_.Seal(closing.data(), closing.size());
  if (status == kSuccess) status = sealed;
  Status named = SyncName();
  return status != kSuccess ? status : named;
}

// A Close that returns 0 vouches for the file under its name, also when a
// rewrite gave the name a new file whose directory could not be synced then.
Status RecordFileImpl::SyncName() {
  if (!nameUnsynced_) return kSuccess;
  if (CurrentEnv().SyncDirectory(DirectoryOf(path_)) != 0) return kIoError;
  nameUnsynced_ = false;
  return kSuccess;
}

std::vector<uint8_t> RecordFileImpl::ClosingImage() {
  std::vector<uint8_t> closing(ImageSize(description_.recordLength));
  std::vector<uint8_t> nothing(description_.recordLength, 0);
  EncodeImage(ImageKind::kClosing, store_.size(), nothing, imageSeed_, closing.data());
  return closing;
}

void RecordFileImpl::FlushAtExit() {
  if (!open_ || openMode_ != kOpenAccelerated || !written_) return;
  if (writer_.Flush() == kSuccess) writer_.Sync();
}

bool RecordFileImpl::Identity(uint64_t& device, uint64_t& inode) const {
  FileIdentity identity;
  if (!open_ || CurrentEnv().Identity(fd_, identity) != 0) return false;
  device = identity.device;
  inode = identity.inode;
  return true;
}

// The first request that needs a key's order builds it, and the order
// answers the key's unique checks from then on.
KeyIndex& RecordFileImpl::Index(int keyNumber) {
  KeyIndex& index = indexes_[static_cast<size_t>(keyNumber)];
  if (!index.built()) {
    index.Build();
    uniqueChecks_[static_cast<size_t>(keyNumber)].Drop();
  }
  return index;
}

bool RecordFileImpl::KeyValueTaken(size_t keyNumber, const uint8_t* value, uint32_t& found) {
  if (indexes_[keyNumber].built()) return indexes_[keyNumber].FindEqual(value, found);
  UniqueCheck& check = uniqueChecks_[keyNumber];
  if (!check.active()) check.Build();
  return check.FindEqual(value, found);
}

void RecordFileImpl::KeepKey(size_t keyNumber, uint32_t slot) {
  if (indexes_[keyNumber].built()) {
    indexes_[keyNumber].Insert(slot);
  } else if (uniqueChecks_[keyNumber].active()) {
    uniqueChecks_[keyNumber].Insert(slot);
  }
}

void RecordFileImpl::ForgetKey(size_t keyNumber, uint32_t slot) {
  if (indexes_[keyNumber].built()) {
    indexes_[keyNumber].Erase(slot);
  } else if (uniqueChecks_[keyNumber].active()) {
    uniqueChecks_[keyNumber].Erase(slot);
  }
}

Status RecordFileImpl::CheckWrite(std::span<const uint8_t> record) const {
  if (!writable_) return kReadOnlyWrite;
  if (record.size() != description_.recordLength) return kDataBufferLength;
  return kSuccess;
}

Status RecordFileImpl::CheckUniqueKeys(const uint8_t* record, uint32_t self) {
  uint8_t scratch[kMaxKeyLength];
  for (size_t k = 0; k < schema_.keys.size(); ++k) {
    const KeyLayout& key = schema_.keys[k];
    if (key.duplicates || IsNullKey(key, record)) continue;
    if (self != kNoSlot && SameKey(key, record, store_.Record(self))) continue;
    uint32_t found;
    if (KeyValueTaken(k, KeyValueIn(key, record, scratch), found) && found != self) return kDuplicateKey;
  }
  return kSuccess;
}

Status RecordFileImpl::AppendImage(ImageKind kind, uint32_t id, std::span<const uint8_t> record,
                                   const uint8_t*& stored) {
  const size_t size = ImageSize(description_.recordLength);
  uint8_t* place = nullptr;
  Status status = writer_.Place(size, place);
  if (status != kSuccess) return status;
  if (place != nullptr) {
    // Encoded where it stands in the file: `record` never lies past the log's end.
    EncodeImage(kind, id, record, imageSeed_, place);
    writer_.Commit(size);
    stored = place;
    return kSuccess;
  }
  image_.resize(size);
  EncodeImage(kind, id, record, imageSeed_, image_.data());
  return writer_.Append(image_.data(), image_.size(), stored);
}

Status RecordFileImpl::BeginWriting() {
  if (written_) return kSuccess;
  if (earlierLayout_ || rewriteAtFirstWrite_ || Wasteful(true)) {
    Status status = Compact(false);
    // A file of the earlier layout takes no image of this one until rewritten.
    if (status != kSuccess && earlierLayout_) return status;
    if (status == kSuccess) {
      written_ = true;
      return kSuccess;
    }
    compactAfter_ = replacedImages_ * 2 + 4096;
  }
  if (tornEnd_) {
    Status status = writer_.DropTail();
    if (status != kSuccess) return status;
    tornEnd_ = false;
  }
  written_ = true;
  return kSuccess;
}

// A rewrite of the file may move the records, and `record` may view one of
// them; `copy` then holds it.
static std::span<const uint8_t> KeptApart(std::span<const uint8_t> record, std::vector<uint8_t>& copy) {
  copy.assign(record.begin(), record.end());
  return copy;
}

Status RecordFileImpl::Insert(std::span<const uint8_t> record) {
  if (!open_) return kFileNotOpen;
  Status status = CheckWrite(record);
  if (status == kSuccess) status = CheckUniqueKeys(record.data(), kNoSlot);
  if (status != kSuccess) return status;
  std::vector<uint8_t> copy;
  // Ids ran out (a file whose last image carries the highest one): the
  // rewrite numbers the records from 0 again.
  bool idsExhausted = nextId_ == 0 && store_.size() > 0;
  if (!written_ || idsExhausted) record = KeptApart(record, copy);
  status = BeginWriting();
  if (status == kSuccess && nextId_ == 0 && store_.size() > 0) status = Compact(false);
  const uint8_t* storedImage = nullptr;
  if (status == kSuccess) status = AppendImage(ImageKind::kInsert, nextId_, record, storedImage);
  if (status != kSuccess) return status;
  // The image holds a copy: `record` may view this file's own records.
  uint32_t slot = store_.size();
  const uint8_t* stored;
  if (storedImage != nullptr) {
    stored = storedImage + kImageHeaderSize;
    store_.AppendShared(nextId_++, stored);
  } else {
    stored = image_.data() + kImageHeaderSize;
    store_.Append(nextId_++, stored);
  }
  for (size_t k = 0; k < indexes_.size(); ++k) {
    if (KeyKept(k) && !IsNullKey(schema_.keys[k], stored)) KeepKey(k, slot);
  }
  ++description_.recordCount;
  current_ = slot;
  positionedKey_ = kAnyKey;
  damageReported_ = kNoSlot;
  return kSuccess;
}

// A unique key whose order nothing has asked for yet: its unique check answers for it.
bool RecordFileImpl::ChecksByTable(size_t keyNumber) const {
  return !schema_.keys[keyNumber].duplicates && !indexes_[keyNumber].built();
}

// A count taken from an input's length may be far more than it holds (a
// sparse file, a wrong one): room is made only while it needs at most a
// quarter of the machine's memory, which a load of that many records needs
// many times over anyway. A reservation that could not be had would stop
// the program, where the load goes on to report the input.
void RecordFileImpl::ExpectInserts(size_t count) {
  if (!open_ || !writable_) return;
  constexpr size_t kBytesPerPlace = sizeof(const uint8_t*) + sizeof(uint32_t);
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return;
  const size_t budget = static_cast<size_t>(pages) / 4 * static_cast<size_t>(pageSize);
  if (count > budget / kBytesPerPlace || count > UINT32_MAX - store_.size()) return;
  store_.Reserve(store_.size() + count);
}

Status RecordFileImpl::Update(std::span<const uint8_t> record) {
  if (!open_) return kFileNotOpen;
  Status status = CheckWrite(record);
  if (status != kSuccess) return status;
  if (current_ == kNoSlot) return kInvalidPositioning;
  for (const KeyLayout& key : schema_.keys) {
    if (!key.modifiable && !SameKey(key, store_.Record(current_), record.data())) return kKeyNotModifiable;
  }
  status = CheckUniqueKeys(record.data(), current_);
  if (status != kSuccess) return status;
  std::vector<uint8_t> copy;
  if (!written_) record = KeptApart(record, copy);
  status = BeginWriting();
  const uint8_t* storedImage = nullptr;
  if (status == kSuccess) status = AppendImage(ImageKind::kUpdate, store_.Id(current_), record, storedImage);
  if (status != kSuccess) return status;

  const uint8_t* old = store_.Record(current_);
  const uint8_t* replacement = (storedImage != nullptr ? storedImage : image_.data()) + kImageHeaderSize;
  std::vector<size_t> moved;
  for (size_t k = 0; k < indexes_.size(); ++k) {
    const KeyLayout& key = schema_.keys[k];
    if (!KeyKept(k) || SameKey(key, old, replacement)) continue;
    if (!IsNullKey(key, old)) ForgetKey(k, current_);
    moved.push_back(k);
  }
  store_.Replace(current_, replacement);
  for (size_t k : moved) {
    if (!IsNullKey(schema_.keys[k], replacement)) KeepKey(k, current_);
  }
  ++replacedImages_;
  CompactIfWasteful();
  return kSuccess;
}

Status RecordFileImpl::Deliver(uint32_t slot, int keyNumber, std::span<const uint8_t>& record) {
  current_ = slot;
  positionedKey_ = keyNumber;
  damageReported_ = kNoSlot;
  record = std::span<const uint8_t>(store_.Record(slot), description_.recordLength);
  return kSuccess;
}

Status RecordFileImpl::GetFirst(int keyNumber, std::span<const uint8_t>& record) {
  if (!open_) return kFileNotOpen;
  if (!ValidKey(keyNumber)) return kInvalidKeyNumber;
  uint32_t slot;
  if (!Index(keyNumber).First(slot)) return kEndOfFile;
  return Deliver(slot, keyNumber, record);
}

Status RecordFileImpl::GetNext(int keyNumber, std::span<const uint8_t>& record) {
  if (!open_) return kFileNotOpen;
  if (!ValidKey(keyNumber)) return kInvalidKeyNumber;
  if (current_ == kNoSlot) return kInvalidPositioning;
  if (positionedKey_ != kAnyKey && positionedKey_ != keyNumber) return kDifferentKeyNumber;
  uint32_t next;
  if (!Index(keyNumber).Next(current_, next)) return kEndOfFile;
  return Deliver(next, keyNumber, record);
}

Status RecordFileImpl::RecordsInKeyOrder(int keyNumber, std::vector<const uint8_t*>& records) {
  records.clear();
  if (!open_) return kFileNotOpen;
  if (!ValidKey(keyNumber)) return kInvalidKeyNumber;
  const KeyIndex& index = Index(keyNumber);
  std::vector<uint32_t> slots;
  slots.reserve(index.size());
  index.ForEachInOrder([&](uint32_t slot) { slots.push_back(slot); });
  // The slots come in key order, their places from all over the store:
  // the ones a few steps ahead are asked for while this one is read.
  constexpr size_t kAhead = 16;
  records.resize(slots.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    if (i + kAhead < slots.size()) store_.PrefetchPlace(slots[i + kAhead]);
    records[i] = store_.Record(slots[i]);
  }
  return kSuccess;
}

Status RecordFileImpl::GetEqual(int keyNumber, std::span<const uint8_t> keyValue, std::span<const uint8_t>& record) {
  if (!open_) return kFileNotOpen;
  if (!ValidKey(keyNumber)) return kInvalidKeyNumber;
  const KeyLayout& key = schema_.keys[static_cast<size_t>(keyNumber)];
  if (keyValue.size() < key.length) return kKeyBufferTooShort;
  uint32_t slot;
  // A unique key's check answers as its order would, without the order
  // being built for one look-up (a copy asking for its header record at
  // the end).
  const UniqueCheck& check = uniqueChecks_[static_cast<size_t>(keyNumber)];
  const bool found = !indexes_[static_cast<size_t>(keyNumber)].built() && check.active()
                         ? check.FindEqual(keyValue.data(), slot)
                         : Index(keyNumber).FindEqual(keyValue.data(), slot);
  if (!found) return kKeyNotFound;
  return Deliver(slot, keyNumber, record);
}

bool RecordFileImpl::DamageBefore(uint32_t slot) const {
  return std::binary_search(damagePlaces_.begin(), damagePlaces_.end(), slot);
}

Status RecordFileImpl::StepNext(std::span<const uint8_t>& record) {
  if (!open_) return kFileNotOpen;
  uint32_t next = current_ == kNoSlot ? 0 : current_ + 1;
  // Damage is reported once where it lies; the next step goes on past it.
  if (DamageBefore(next) && damageReported_ != next) {
    damageReported_ = next;
    return kIoError;
  }
  if (next >= store_.size()) return kEndOfFile;
  // The records a walk in physical order reaches next: in a big file they
  // are past the caches, and a few steps on often on another page.
  if (next + kStepAhead < store_.size()) store_.PrefetchRecord(next + kStepAhead);
  Status status = Deliver(next, kNoKey, record);
  return status;
}

std::vector<uint8_t> RecordFileImpl::KeyValue(int keyNumber, std::span<const uint8_t> record) const {
  if (!ValidKey(keyNumber) || record.size() < description_.recordLength) return {};
  const KeyLayout& key = schema_.keys[static_cast<size_t>(keyNumber)];
  std::vector<uint8_t> value(key.length);
  CopyKeyValue(key, record.data(), value.data());
  return value;
}

size_t RecordFileImpl::KeyLength(int keyNumber) const {
  return ValidKey(keyNumber) ? schema_.keys[static_cast<size_t>(keyNumber)].length : 0;
}

void RecordFileImpl::WriteKeyValue(int keyNumber, std::span<const uint8_t> record, uint8_t* value) const {
  if (!ValidKey(keyNumber) || record.size() < description_.recordLength) return;
  CopyKeyValue(schema_.keys[static_cast<size_t>(keyNumber)], record.data(), value);
}

// Replaced images are dead weight; once they outweigh the live records the
// file is written anew. In the middle of a run that waits for a good margin,
// so a run of updates pays for each rewrite many times over.
bool RecordFileImpl::Wasteful(bool atClose) const {
  uint64_t live = store_.size();
  uint64_t limit = atClose ? live : std::max<uint64_t>(live + 4096, compactAfter_);
  return replacedImages_ > limit;
}

void RecordFileImpl::CompactIfWasteful() {
  if (!Wasteful(false)) return;
  // A rewrite that fails leaves the file whole; try again only after as
  // much waste again.
  if (Compact(false) != kSuccess) compactAfter_ = replacedImages_ * 2 + 4096;
}

// `sealed`: at Close, the new file ends in the closing image.
Status RecordFileImpl::Compact(bool sealed) {
  Status status = writer_.Flush();
  if (status == kSuccess) status = writer_.Trim();
  if (status != kSuccess) return status;
  std::vector<uint8_t> header = EncodeFileHeader(schema_.creationSpec);
  FileHeader decoded;
  DecodeFileHeader(header, decoded);
  const uint32_t seed = decoded.imageSeed;
  AsideFile aside;
  status = aside.Begin(path_, fd_);
  if (status == kSuccess) status = aside.Append(header.data(), header.size());
  constexpr size_t kChunk = 1 << 20;
  const uint16_t recordLength = description_.recordLength;
  const size_t imageSize = ImageSize(recordLength);
  std::vector<uint8_t> chunk;
  chunk.reserve(kChunk + imageSize);
  for (uint32_t slot = 0; status == kSuccess && slot < store_.size(); ++slot) {
    size_t at = chunk.size();
    chunk.resize(at + imageSize);
    EncodeImage(ImageKind::kInsert, slot, std::span<const uint8_t>(store_.Record(slot), recordLength), seed,
                &chunk[at]);
    if (chunk.size() >= kChunk) {
      status = aside.Append(chunk.data(), chunk.size());
      chunk.clear();
    }
  }
  if (sealed && status == kSuccess) {
    size_t at = chunk.size();
    chunk.resize(at + imageSize);
    std::vector<uint8_t> nothing(recordLength, 0);
    EncodeImage(ImageKind::kClosing, store_.size(), nothing, seed, &chunk[at]);
  }
  if (status == kSuccess && !chunk.empty()) status = aside.Append(chunk.data(), chunk.size());
  if (status == kSuccess) status = aside.Commit();
  if (status != kSuccess) return status;
  CurrentEnv().Close(fd_);
  fd_ = aside.TakeDescriptor();
  imageSeed_ = seed;
  nameUnsynced_ = !aside.NameDurable();
  earlierLayout_ = false;
  rewriteAtFirstWrite_ = false;
  tornEnd_ = false;
  LogWriter rewritten = WriterAt(aside.size());
  // Records not packed elsewhere still stand in the old file's windows.
  if (!store_.Renumber()) rewritten.KeepMappingsOf(writer_);
  writer_ = std::move(rewritten);
  nextId_ = store_.size();
  replacedImages_ = 0;
  compactAfter_ = 0;
  return kSuccess;
}

}  // namespace recordmanager
