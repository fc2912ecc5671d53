#include "recordmanager/record_file.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "recordmanager/image_registry.h"

namespace recordmanager {
namespace {

// How many records ahead of a walk in physical order it asks for.
constexpr uint32_t kStepAhead = 6;

}  // namespace

RecordFileImpl::RecordFileImpl(std::shared_ptr<FileImage> image, int openMode)
    : image_(std::move(image)), openMode_(openMode), cursors_(image_->schema().keys.size()) {}

RecordFileImpl::~RecordFileImpl() {
  if (open_) Close();
}

Status RecordFileImpl::Close() {
  if (!open_) return kFileNotOpen;
  open_ = false;
  current_ = kNoSlot;
  Status status = ReleaseImage(image_, recordsLostAtClose_);
  copy_.clear();
  return status;
}

bool RecordFileImpl::Identity(uint64_t& device, uint64_t& inode) const {
  return open_ && image_->Identity(device, inode);
}

// A request like any other: it counts what other processes wrote before it.
const FileDescription& RecordFileImpl::Description() const {
  const_cast<RecordFileImpl*>(this)->Reading(-1, [&] {
    description_ = image_->description();
    return kSuccess;
  });
  return description_;
}

// A read under the image's lock shared with other readers; what only the
// lock held alone may do (catch up with other processes, build the key's
// order) is done first, and the read then goes on under it.
template <typename Read>
Status RecordFileImpl::Reading(int keyNumber, Read read) {
  FileImage& image = *image_;
  {
    std::shared_lock<ReaderWriterLock> shared(image.lock);
    if (!image.Stale() && (keyNumber < 0 || image.IndexBuilt(keyNumber))) return read();
  }
  std::unique_lock<ReaderWriterLock> alone(image.lock);
  image.CatchUp();
  if (keyNumber >= 0) image.Index(keyNumber);
  return read();
}

template <typename Write>
Status RecordFileImpl::Writing(Write write) {
  FileImage& image = *image_;
  std::unique_lock<ReaderWriterLock> alone(image.lock);
  Status status = image.BeginWrite();
  if (status != kSuccess) return status;
  status = write();
  image.EndWrite();
  return status;
}

Status RecordFileImpl::CheckWrite(std::span<const uint8_t> record) const {
  if (!open_) return kFileNotOpen;
  if (openMode_ == kOpenReadOnly || !image_->writable()) return kReadOnlyWrite;
  if (record.size() != image_->description().recordLength) return kDataBufferLength;
  return kSuccess;
}

// The record this handle read is still the one in the file.
Status RecordFileImpl::CheckCurrent() const {
  if (current_ == kNoSlot) return kInvalidPositioning;
  const RecordStore& store = image_->store();
  if (!store.Live(current_) || store.Version(current_) != readVersion_) return kRecordChanged;
  return kSuccess;
}

Status RecordFileImpl::Insert(std::span<const uint8_t> record) {
  Status status = CheckWrite(record);
  if (status != kSuccess) return status;
  // `record` may view this handle's copy, or a record of the file.
  writing_.assign(record.begin(), record.end());
  return Writing([&] {
    Status checked = image_->CheckUniqueKeys(writing_.data(), kNoSlot);
    if (checked != kSuccess) return checked;
    uint32_t slot;
    Status inserted = image_->Insert(writing_, slot);
    if (inserted != kSuccess) return inserted;
    current_ = slot;
    readVersion_ = image_->store().Version(slot);
    positionedKey_ = kAnyKey;
    damageReported_ = kNoSlot;
    return kSuccess;
  });
}

void RecordFileImpl::ExpectInserts(size_t count) {
  if (!open_) return;
  std::unique_lock<ReaderWriterLock> alone(image_->lock);
  image_->ExpectInserts(count);
}

Status RecordFileImpl::Update(std::span<const uint8_t> record) {
  Status status = CheckWrite(record);
  if (status != kSuccess) return status;
  if (current_ == kNoSlot) return kInvalidPositioning;
  writing_.assign(record.begin(), record.end());
  return Writing([&] {
    Status checked = CheckCurrent();
    if (checked != kSuccess) return checked;
    const uint8_t* old = image_->store().Record(current_);
    for (const KeyLayout& key : image_->schema().keys) {
      if (!key.modifiable && !SameKey(key, old, writing_.data())) return kKeyNotModifiable;
    }
    checked = image_->CheckUniqueKeys(writing_.data(), current_);
    if (checked != kSuccess) return checked;
    Status updated = image_->Update(current_, writing_);
    if (updated == kSuccess) readVersion_ = image_->store().Version(current_);
    return updated;
  });
}

Status RecordFileImpl::Delete() {
  if (!open_) return kFileNotOpen;
  if (openMode_ == kOpenReadOnly || !image_->writable()) return kReadOnlyWrite;
  if (current_ == kNoSlot) return kInvalidPositioning;
  return Writing([&] {
    Status checked = CheckCurrent();
    if (checked != kSuccess) return checked;
    return image_->Delete(current_);
  });
}

// Under the image's lock: the record is copied out, so that what the
// caller reads stays as it was, whatever other handles write meanwhile.
Status RecordFileImpl::Deliver(uint32_t slot, int keyNumber, std::span<const uint8_t>& record) {
  const RecordStore& store = image_->store();
  current_ = slot;
  readVersion_ = store.Version(slot);
  positionedKey_ = keyNumber;
  damageReported_ = kNoSlot;
  copy_.assign(store.Record(slot), store.Record(slot) + store.recordLength());
  record = copy_;
  return kSuccess;
}

Status RecordFileImpl::GetFirst(int keyNumber, std::span<const uint8_t>& record) {
  if (!open_) return kFileNotOpen;
  if (!image_->ValidKey(keyNumber)) return kInvalidKeyNumber;
  return Reading(keyNumber, [&] {
    uint32_t slot;
    KeyIndex::Cursor& cursor = cursors_[static_cast<size_t>(keyNumber)];
    if (!image_->Index(keyNumber).First(slot, cursor)) return kEndOfFile;
    return Deliver(slot, keyNumber, record);
  });
}

Status RecordFileImpl::GetNext(int keyNumber, std::span<const uint8_t>& record) {
  if (!open_) return kFileNotOpen;
  if (!image_->ValidKey(keyNumber)) return kInvalidKeyNumber;
  if (current_ == kNoSlot) return kInvalidPositioning;
  if (positionedKey_ != kAnyKey && positionedKey_ != keyNumber) return kDifferentKeyNumber;
  return Reading(keyNumber, [&] {
    uint32_t next;
    KeyIndex::Cursor& cursor = cursors_[static_cast<size_t>(keyNumber)];
    if (!image_->Index(keyNumber).Next(current_, next, cursor)) return kEndOfFile;
    return Deliver(next, keyNumber, record);
  });
}

// The places are valid until the next change to the file: for a caller
// that holds the file alone (rmutil's save).
Status RecordFileImpl::RecordsInKeyOrder(int keyNumber, std::vector<const uint8_t*>& records) {
  records.clear();
  if (!open_) return kFileNotOpen;
  if (!image_->ValidKey(keyNumber)) return kInvalidKeyNumber;
  return Reading(keyNumber, [&] {
    const KeyIndex& index = image_->Index(keyNumber);
    const RecordStore& store = image_->store();
    std::vector<uint32_t> slots;
    slots.reserve(index.size());
    index.ForEachInOrder([&](uint32_t slot) { slots.push_back(slot); });
    // The slots come in key order, their places from all over the store:
    // the ones a few steps ahead are asked for while this one is read.
    constexpr size_t kAhead = 16;
    records.resize(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
      if (i + kAhead < slots.size()) store.PrefetchPlace(slots[i + kAhead]);
      records[i] = store.Record(slots[i]);
    }
    return kSuccess;
  });
}

// The first record at least the value stands where the whole order holds it.
Status RecordFileImpl::RecordsInKeyOrderFrom(int keyNumber, std::span<const uint8_t> keyValue,
                                             std::vector<const uint8_t*>& records) {
  records.clear();
  if (!open_) return kFileNotOpen;
  if (!image_->ValidKey(keyNumber)) return kInvalidKeyNumber;
  if (keyValue.size() < image_->schema().keys[static_cast<size_t>(keyNumber)].length) return kKeyBufferTooShort;
  Status status = RecordsInKeyOrder(keyNumber, records);
  if (status != kSuccess) return status;
  return Reading(keyNumber, [&] {
    uint32_t first;
    KeyIndex::Cursor cursor;
    if (!image_->Index(keyNumber).FirstAtLeast(keyValue.data(), first, cursor)) {
      records.clear();
      return kSuccess;
    }
    records.erase(records.begin(), std::find(records.begin(), records.end(), image_->store().Record(first)));
    return kSuccess;
  });
}

Status RecordFileImpl::GetEqual(int keyNumber, std::span<const uint8_t> keyValue, std::span<const uint8_t>& record) {
  if (!open_) return kFileNotOpen;
  if (!image_->ValidKey(keyNumber)) return kInvalidKeyNumber;
  const KeyLayout& key = image_->schema().keys[static_cast<size_t>(keyNumber)];
  if (keyValue.size() < key.length) return kKeyBufferTooShort;
  FileImage& image = *image_;
  // A unique key's check answers as its order would, without the order
  // being built for one look-up (a copy asking for its header record at
  // the end).
  {
    std::shared_lock<ReaderWriterLock> shared(image.lock);
    uint32_t slot;
    if (!image.Stale() && !image.IndexBuilt(keyNumber) && image.ChecksByTable(keyNumber)) {
      if (!image.FindByCheck(keyNumber, keyValue.data(), slot)) return kKeyNotFound;
      return Deliver(slot, keyNumber, record);
    }
  }
  return Reading(keyNumber, [&] {
    uint32_t slot;
    KeyIndex::Cursor& cursor = cursors_[static_cast<size_t>(keyNumber)];
    if (!image.Index(keyNumber).FindEqual(keyValue.data(), slot, cursor)) return kKeyNotFound;
    return Deliver(slot, keyNumber, record);
  });
}

Status RecordFileImpl::StepNext(std::span<const uint8_t>& record) {
  if (!open_) return kFileNotOpen;
  return Reading(-1, [&] {
    const RecordStore& store = image_->store();
    uint32_t next = current_ == kNoSlot ? 0 : current_ + 1;
    for (;;) {
      // Damage is reported once where it lies; the next step goes on past it.
      if (image_->DamageBefore(next) && damageReported_ != next) {
        damageReported_ = next;
        return kIoError;
      }
      if (next >= store.size()) return kEndOfFile;
      if (store.Live(next)) break;
      current_ = next++;
    }
    // The records a walk in physical order reaches next: in a big file they
    // are past the caches, and a few steps on often on another page.
    if (next + kStepAhead < store.size()) store.PrefetchRecord(next + kStepAhead);
    return Deliver(next, kNoKey, record);
  });
}

// --- Reads by range and backwards ------------------------------------------

template <typename Find>
Status RecordFileImpl::GetFrom(int keyNumber, std::span<const uint8_t> keyValue, std::span<const uint8_t>& record,
                               Find find) {
  if (!open_) return kFileNotOpen;
  if (!image_->ValidKey(keyNumber)) return kInvalidKeyNumber;
  if (keyValue.size() < image_->schema().keys[static_cast<size_t>(keyNumber)].length) return kKeyBufferTooShort;
  return Reading(keyNumber, [&] {
    uint32_t slot;
    KeyIndex::Cursor& cursor = cursors_[static_cast<size_t>(keyNumber)];
    if (!find(image_->Index(keyNumber), keyValue.data(), slot, cursor)) return kEndOfFile;
    return Deliver(slot, keyNumber, record);
  });
}

Status RecordFileImpl::GetGreater(int keyNumber, std::span<const uint8_t> keyValue, std::span<const uint8_t>& record) {
  return GetFrom(keyNumber, keyValue, record,
                 [](const KeyIndex& index, const uint8_t* value, uint32_t& slot, KeyIndex::Cursor& cursor) {
                   return index.FirstGreater(value, slot, cursor);
                 });
}

Status RecordFileImpl::GetGreaterOrEqual(int keyNumber, std::span<const uint8_t> keyValue,
                                         std::span<const uint8_t>& record) {
  return GetFrom(keyNumber, keyValue, record,
                 [](const KeyIndex& index, const uint8_t* value, uint32_t& slot, KeyIndex::Cursor& cursor) {
                   return index.FirstAtLeast(value, slot, cursor);
                 });
}

Status RecordFileImpl::GetLess(int keyNumber, std::span<const uint8_t> keyValue, std::span<const uint8_t>& record) {
  return GetFrom(keyNumber, keyValue, record,
                 [](const KeyIndex& index, const uint8_t* value, uint32_t& slot, KeyIndex::Cursor& cursor) {
                   return index.LastLess(value, slot, cursor);
                 });
}

Status RecordFileImpl::GetLessOrEqual(int keyNumber, std::span<const uint8_t> keyValue,
                                      std::span<const uint8_t>& record) {
  return GetFrom(keyNumber, keyValue, record,
                 [](const KeyIndex& index, const uint8_t* value, uint32_t& slot, KeyIndex::Cursor& cursor) {
                   return index.LastAtMost(value, slot, cursor);
                 });
}

Status RecordFileImpl::GetLast(int keyNumber, std::span<const uint8_t>& record) {
  if (!open_) return kFileNotOpen;
  if (!image_->ValidKey(keyNumber)) return kInvalidKeyNumber;
  return Reading(keyNumber, [&] {
    uint32_t slot;
    KeyIndex::Cursor& cursor = cursors_[static_cast<size_t>(keyNumber)];
    if (!image_->Index(keyNumber).Last(slot, cursor)) return kEndOfFile;
    return Deliver(slot, keyNumber, record);
  });
}

Status RecordFileImpl::GetPrevious(int keyNumber, std::span<const uint8_t>& record) {
  if (!open_) return kFileNotOpen;
  if (!image_->ValidKey(keyNumber)) return kInvalidKeyNumber;
  if (current_ == kNoSlot) return kInvalidPositioning;
  if (positionedKey_ != kAnyKey && positionedKey_ != keyNumber) return kDifferentKeyNumber;
  return Reading(keyNumber, [&] {
    uint32_t previous;
    KeyIndex::Cursor& cursor = cursors_[static_cast<size_t>(keyNumber)];
    if (!image_->Index(keyNumber).Previous(current_, previous, cursor)) return kEndOfFile;
    return Deliver(previous, keyNumber, record);
  });
}

// What accelerated mode gathered goes out under the image's lock held
// alone; the sync itself only shares it, so that this process's readers
// do not wait for the disk.
Status RecordFileImpl::Sync() {
  if (!open_) return kFileNotOpen;
  {
    std::unique_lock<ReaderWriterLock> alone(image_->lock);
    Status status = image_->WriteOutGathered();
    if (status != kSuccess) return status;
  }
  return Reading(-1, [&] { return image_->SyncToDisk(); });
}

std::vector<uint8_t> RecordFileImpl::KeyValue(int keyNumber, std::span<const uint8_t> record) const {
  if (!image_->ValidKey(keyNumber) || record.size() < image_->description().recordLength) return {};
  const KeyLayout& key = image_->schema().keys[static_cast<size_t>(keyNumber)];
  std::vector<uint8_t> value(key.length);
  CopyKeyValue(key, record.data(), value.data());
  return value;
}

size_t RecordFileImpl::KeyLength(int keyNumber) const {
  return image_->ValidKey(keyNumber) ? image_->schema().keys[static_cast<size_t>(keyNumber)].length : 0;
}

void RecordFileImpl::WriteKeyValue(int keyNumber, std::span<const uint8_t> record, uint8_t* value) const {
  if (!image_->ValidKey(keyNumber) || record.size() < image_->description().recordLength) return;
  CopyKeyValue(image_->schema().keys[static_cast<size_t>(keyNumber)], record.data(), value);
}

}  // namespace recordmanager
