#include "recordmanager/file_image.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "recordmanager/aside_file.h"
#include "recordmanager/exit_flush_registry.h"
#include "recordmanager/file_bytes.h"
#include "recordmanager/file_names.h"
#include "recordmanager/log_reader.h"

namespace recordmanager {
namespace {

// The published end a fresh image has seen: none, so that its first
// request looks at the slot, whatever was published while it read the file.
constexpr uint64_t kNothingSeen = UINT64_MAX;

}  // namespace

// Rebuilds the records from the log as a file is opened: each stands where
// it is in the file's bytes.
class StoreLoader : public LogVisitor {
 public:
  StoreLoader(FileImage& image, size_t logStart) : image_(image), logStart_(logStart) {}

  void OnImage(const Image& image, size_t offset) override {
    RecordStore& store = image_.store_;
    if (image.kind == ImageKind::kClosing) {
      ++image_.replacedImages_;  // only dead weight once the file is written again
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
    if (!store.FindSlot(image.recordId, slot) || !store.Live(slot)) {
      Damage(DamagedPiece::Kind::kRecordImages, offset, ImageSize(store.recordLength()));
      return;
    }
    if (image.kind == ImageKind::kDelete) {
      store.Kill(slot);
      image_.replacedImages_ += 2;
      return;
    }
    store.Replace(slot, image.record);
    ++image_.replacedImages_;
  }

  void OnDamage(size_t offset, size_t length) override {
    bool wholeImages = length % ImageSize(image_.store_.recordLength()) == 0;
    Damage(wholeImages ? DamagedPiece::Kind::kRecordImages : DamagedPiece::Kind::kUnknownBytes, offset, length);
  }

  bool damaged = false;

 private:
  void Damage(DamagedPiece::Kind kind, size_t offset, size_t length) {
    damaged = true;
    image_.NoteDamage(kind, logStart_ + offset, length);
    uint32_t place = image_.store_.size();
    if (image_.damagePlaces_.empty() || image_.damagePlaces_.back() != place) image_.damagePlaces_.push_back(place);
  }

  FileImage& image_;
  size_t logStart_;
};

// Applies the images other processes appended, keys and all.
class AppendedImages : public LogVisitor {
 public:
  explicit AppendedImages(FileImage& image) : image_(image) {}
  void OnImage(const Image& image, size_t) override { image_.ApplyAppended(image); }
  // Bytes that are no image before intact ones, past what this image
  // holds: a program that ignored the lock. The records there are lost
  // to this open as they would be to a new one.
  void OnDamage(size_t, size_t) override {}

 private:
  FileImage& image_;
};

FileImage::FileImage(const std::string& path, int fd, int openMode, bool alone, const OpenOptions& options,
                     Schema schema)
    : path_(path),
      fd_(fd),
      openMode_(openMode),
      alone_(alone),
      options_(options),
      schema_(std::move(schema)),
      store_(schema_.description.recordLength) {
  description_ = schema_.description;
  FileFacts facts;
  if (CurrentEnv().Facts(fd, facts) == 0) {
    writable_ = facts.writable;
    identity_ = facts.identity;
  }
  indexes_.reserve(schema_.keys.size());
  uniqueChecks_.reserve(schema_.keys.size());
  for (const KeyLayout& key : schema_.keys) {
    indexes_.emplace_back(&key, &store_);
    uniqueChecks_.emplace_back(&key, &store_);
  }
}

LogWriter FileImage::WriterAt(uint64_t end) const {
  return LogWriter(fd_, end, openMode_ == kOpenAccelerated, ImageSize(description_.recordLength),
                   Reservations{options_.firstReservation, options_.reservationLimit});
}

Status FileImage::Load(const std::string& path, int fd, int openMode, bool alone, const OpenOptions& options,
                       std::unique_ptr<FileImage>& image) {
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
  std::unique_ptr<FileImage> opened(new FileImage(path, fd, openMode, alone, options, std::move(schema)));
  opened->store_.Adopt(std::move(bytes));  // `contents` still views them
  Status status = opened->TakeHeader(contents, header, size);
  if (status != kSuccess) return status;  // the image closes the descriptor
  if (openMode == kOpenAccelerated) RegisterAcceleratedFile(opened.get());
  image = std::move(opened);
  return kSuccess;
}

Status FileImage::TakeHeader(std::span<const uint8_t> contents, const FileHeader& header, uint64_t size) {
  const uint16_t recordLength = description_.recordLength;
  imageSeed_ = header.imageSeed;
  earlierLayout_ = header.earlierLayout;
  slotOffset_ = header.slotOffset;
  logStart_ = header.logStart;
  condition_.imageSize = ImageSize(recordLength);
  for (int copy = 0; copy < 2; ++copy) {
    if (!header.copyDamaged[copy]) continue;
    NoteDamage(DamagedPiece::Kind::kHeaderCopy, header.copyOffset[copy], HeaderCopySize(header.creationSpec.size()));
    rewriteAtClose_ = true;
  }
  uint64_t soundEnd = 0;
  const bool marked = DecodeMark(contents, slotOffset_, imageSeed_, soundEnd) && soundEnd >= logStart_;
  std::span<const uint8_t> log = contents.subspan(std::min(header.logStart, contents.size()));
  store_.Reserve(log.size() / ImageSize(recordLength));
  StoreLoader loader(*this, header.logStart);
  // Another process may be appending as the file is read: past what it
  // had published, what is not whole yet is no damage.
  uint64_t published = 0;
  size_t settled = SIZE_MAX;
  if (PublishedWhileInUse(contents, slotOffset_, identity_, published)) {
    settled = published > logStart_ ? static_cast<size_t>(published - logStart_) : 0;
  }
  LogSummary summary = ReadLog(log, recordLength, imageSeed_, loader, marked ? soundEnd - logStart_ : 0, settled);
  // Damage inside the file is for a read-only open (and recovery) to deal
  // with; writing to it would bury it under new images.
  damaged_ = loader.damaged;
  if (openMode_ != kOpenReadOnly && writable_ && damaged_) return kIoError;
  knownEnd_ = header.logStart + summary.intactEnd;
  if (summary.tornEnd) {
    condition_.tornEndOffset = knownEnd_;
    condition_.tornEndLength = size - knownEnd_;
  }
  writer_ = WriterAt(knownEnd_);
  if (store_.size() > 0) nextId_ = store_.Id(store_.size() - 1) + 1;
  description_.recordCount = store_.liveCount();
  // Closed cleanly: the last Close came, and nobody wrote since. Damage
  // found since is damage all the same.
  description_.closedCleanly = !earlierLayout_ && (marked ? soundEnd == size : summary.closedCleanly);
  if (!alone_ && slot_.Map(fd_, slotOffset_, writable_)) seenPublished_ = kNothingSeen;
  if (options_.buildKeysAtOpen) {
    for (size_t k = 0; k < indexes_.size(); ++k) Index(static_cast<int>(k));
  }
  return kSuccess;
}

void FileImage::NoteDamage(DamagedPiece::Kind kind, uint64_t offset, uint64_t length) {
  condition_.damage.push_back(DamagedPiece{kind, offset, length});
}

FileImage::~FileImage() {
  if (open_) Close();
}

bool FileImage::Identity(uint64_t& device, uint64_t& inode) const {
  if (!open_) return false;
  device = identity_.device;
  inode = identity_.inode;
  return true;
}

bool FileImage::DamageBefore(uint32_t slot) const {
  return std::binary_search(damagePlaces_.begin(), damagePlaces_.end(), slot);
}

// --- Other processes' writes -----------------------------------------------

void FileImage::CatchUp() {
  if (!slot_.mapped()) return;
  const uint64_t published = slot_.Published();
  ReadAppended(published);
  seenPublished_.store(published, std::memory_order_relaxed);
}

// Reads the images between the end this image holds and `to`, and applies
// those that stand whole; a partly written one is not there yet.
void FileImage::ReadAppended(uint64_t to) {
  if (to <= knownEnd_ || to - knownEnd_ > (uint64_t{1} << 32)) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(to - knownEnd_));
  size_t done = 0;
  if (CurrentEnv().ReadAt(fd_, bytes.data(), bytes.size(), knownEnd_, done) != 0) return;
  bytes.resize(done);
  AppendedImages visitor(*this);
  LogSummary summary = ReadLog(bytes, description_.recordLength, imageSeed_, visitor);
  knownEnd_ += summary.intactEnd;
}

void FileImage::ApplyAppended(const Image& image) {
  if (image.kind == ImageKind::kClosing) return;
  if (image.kind == ImageKind::kInsert) {
    if (store_.size() > 0 && image.recordId <= store_.Id(store_.size() - 1)) return;
    const uint32_t slot = store_.size();
    store_.Append(image.recordId, image.record);
    nextId_ = image.recordId + 1;
    KeepRecord(slot);
    ++description_.recordCount;
    return;
  }
  uint32_t slot;
  if (!store_.FindSlot(image.recordId, slot) || !store_.Live(slot)) return;
  if (image.kind == ImageKind::kDelete) {
    ApplyDelete(slot);
  } else {
    ApplyUpdate(slot, image.record);
  }
}

// --- Keys -----------------------------------------------------------------

// The first request that needs a key's order builds it, and the order
// answers the key's unique checks from then on.
KeyIndex& FileImage::Index(int keyNumber) {
  KeyIndex& index = indexes_[static_cast<size_t>(keyNumber)];
  if (!index.built()) {
    index.Build();
    uniqueChecks_[static_cast<size_t>(keyNumber)].Drop();
  }
  return index;
}

// A unique key's check answers as its order would, without the order
// being built for one look-up (a copy asking for its header record at the end).
bool FileImage::FindByCheck(int keyNumber, const uint8_t* value, uint32_t& slot) const {
  const UniqueCheck& check = uniqueChecks_[static_cast<size_t>(keyNumber)];
  return check.FindEqual(value, slot);
}

bool FileImage::KeyValueTaken(size_t keyNumber, const uint8_t* value, uint32_t& found) {
  if (indexes_[keyNumber].built()) return indexes_[keyNumber].FindEqual(value, found);
  UniqueCheck& check = uniqueChecks_[keyNumber];
  if (!check.active()) check.Build();
  return check.FindEqual(value, found);
}

void FileImage::KeepKey(size_t keyNumber, uint32_t slot) {
  if (indexes_[keyNumber].built()) {
    indexes_[keyNumber].Insert(slot);
  } else if (uniqueChecks_[keyNumber].active()) {
    uniqueChecks_[keyNumber].Insert(slot);
  }
}

void FileImage::ForgetKey(size_t keyNumber, uint32_t slot) {
  if (indexes_[keyNumber].built()) {
    indexes_[keyNumber].Erase(slot);
  } else if (uniqueChecks_[keyNumber].active()) {
    uniqueChecks_[keyNumber].Erase(slot);
  }
}

void FileImage::KeepRecord(uint32_t slot) {
  for (size_t k = 0; k < indexes_.size(); ++k) {
    if (KeyKept(k) && !IsNullKey(schema_.keys[k], store_.Record(slot))) KeepKey(k, slot);
  }
}

void FileImage::ForgetRecord(uint32_t slot) {
  for (size_t k = 0; k < indexes_.size(); ++k) {
    if (KeyKept(k) && !IsNullKey(schema_.keys[k], store_.Record(slot))) ForgetKey(k, slot);
  }
}

Status FileImage::CheckUniqueKeys(const uint8_t* record, uint32_t self) {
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

void FileImage::ApplyUpdate(uint32_t slot, const uint8_t* record) {
  const uint8_t* old = store_.Record(slot);
  std::vector<size_t> moved;
  for (size_t k = 0; k < indexes_.size(); ++k) {
    const KeyLayout& key = schema_.keys[k];
    if (!KeyKept(k) || SameKey(key, old, record)) continue;
    if (!IsNullKey(key, old)) ForgetKey(k, slot);
    moved.push_back(k);
  }
  store_.Replace(slot, record);
  for (size_t k : moved) {
    if (!IsNullKey(schema_.keys[k], store_.Record(slot))) KeepKey(k, slot);
  }
  ++replacedImages_;
}

void FileImage::ApplyDelete(uint32_t slot) {
  ForgetRecord(slot);
  store_.Kill(slot);
  --description_.recordCount;
  replacedImages_ += 2;
}

// --- Writing --------------------------------------------------------------

// Only a handle that holds the file alone may write where no other
// process can hear of it (no slot, or one the system would not map).
Status FileImage::BeginWrite() {
  if (!writable_) return kReadOnlyWrite;
  if (!alone_ && !slot_.mapped()) {
    if (!HoldsAlone()) return kFileLocked;
    alone_ = true;
  }
  if (!alone_) {
    bool ownerDied = false;
    Status status = slot_.LockWriters(fd_, identity_, ownerDied);
    if (status != kSuccess) return status;
    writersLocked_ = true;
    const uint64_t published = slot_.Published();
    // What a writer that died stored whole but could not publish is kept:
    // a new open may have read it already.
    uint64_t fileSize = 0;
    if (ownerDied) CurrentEnv().FileSize(fd_, fileSize);
    ReadAppended(std::max(published, fileSize));
    seenPublished_.store(published, std::memory_order_relaxed);
    writer_.MoveEndTo(knownEnd_);
  }
  Status status = FirstWrite();
  if (status != kSuccess) EndWrite();
  return status;
}

void FileImage::EndWrite() {
  knownEnd_ = std::max(knownEnd_, writer_.end());
  if (writersLocked_) {
    slot_.Publish(knownEnd_);
    seenPublished_.store(knownEnd_, std::memory_order_relaxed);
    slot_.UnlockWriters();
    writersLocked_ = false;
  }
}

// The first write to a file of the earlier layout rewrites it in this one,
// which only a handle holding the file alone may do.
Status FileImage::FirstWrite() {
  if (!earlierLayout_) return kSuccess;
  if (!alone_ && !HoldsAlone()) return kFileLocked;
  alone_ = true;
  Status status = Compact();
  CurrentEnv().UnlockByte(fd_, kRewriteLockByte);
  if (status == kSuccess) written_ = true;
  return status;
}

Status FileImage::AppendImage(ImageKind kind, uint32_t id, std::span<const uint8_t> record, const uint8_t*& stored) {
  const size_t size = ImageSize(description_.recordLength);
  uint8_t* place = nullptr;
  Status status = writer_.Place(size, place);
  if (status != kSuccess) return status;
  if (place != nullptr) {
    // Encoded where it stands in the file: `record` never lies past the log's end.
    EncodeImage(kind, id, record, imageSeed_, place);
    writer_.Commit(size);
    stored = place;
    written_ = true;
    return kSuccess;
  }
  image_.resize(size);
  EncodeImage(kind, id, record, imageSeed_, image_.data());
  status = writer_.Append(image_.data(), image_.size(), stored);
  if (status == kSuccess) written_ = true;
  return status;
}

Status FileImage::Insert(std::span<const uint8_t> record, uint32_t& slot) {
  // Ids ran out (a file whose last image carries the highest one): a
  // rewrite numbers the records from 0 again, which needs the file alone.
  if (nextId_ == 0 && store_.size() > 0) {
    if (handles > 1 || (!alone_ && !HoldsAlone())) return kIoError;
    alone_ = true;
    Status status = Compact();
    if (status != kSuccess) return status;
  }
  const uint8_t* storedImage = nullptr;
  Status status = AppendImage(ImageKind::kInsert, nextId_, record, storedImage);
  if (status != kSuccess) return status;
  // The image holds a copy: `record` may view this file's own records.
  slot = store_.size();
  if (storedImage != nullptr) {
    store_.AppendShared(nextId_++, storedImage + kImageHeaderSize);
  } else {
    store_.Append(nextId_++, image_.data() + kImageHeaderSize);
  }
  KeepRecord(slot);
  ++description_.recordCount;
  return kSuccess;
}

Status FileImage::Update(uint32_t slot, std::span<const uint8_t> record) {
  const uint8_t* storedImage = nullptr;
  Status status = AppendImage(ImageKind::kUpdate, store_.Id(slot), record, storedImage);
  if (status != kSuccess) return status;
  ApplyUpdate(slot, (storedImage != nullptr ? storedImage : image_.data()) + kImageHeaderSize);
  return kSuccess;
}

Status FileImage::Delete(uint32_t slot) {
  const std::vector<uint8_t> nothing(description_.recordLength, 0);
  const uint8_t* storedImage = nullptr;
  Status status = AppendImage(ImageKind::kDelete, store_.Id(slot), nothing, storedImage);
  if (status != kSuccess) return status;
  ApplyDelete(slot);
  return kSuccess;
}

// A count taken from an input's length may be far more than it holds (a
// sparse file, a wrong one): room is made only while it needs at most a
// quarter of the machine's memory, which a load of that many records needs
// many times over anyway.
void FileImage::ExpectInserts(size_t count) {
  if (!writable_) return;
  constexpr size_t kBytesPerPlace = sizeof(const uint8_t*) + 2 * sizeof(uint32_t);
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return;
  const size_t budget = static_cast<size_t>(pages) / 4 * static_cast<size_t>(pageSize);
  if (count > budget / kBytesPerPlace || count > UINT32_MAX - store_.size()) return;
  store_.Reserve(store_.size() + count);
}

// --- Close ----------------------------------------------------------------

bool FileImage::HoldsAlone() { return CurrentEnv().LockByte(fd_, kOpenLockByte, true, false) == 0; }

// For a Close: alone, and telling opens that meet the file held so that
// they are to wait for what this Close does alone, not give up.
bool FileImage::TakeAloneToRewrite() {
  Env& env = CurrentEnv();
  if (env.LockByte(fd_, kRewriteLockByte, true, false) != 0) return false;
  if (HoldsAlone()) return true;
  env.UnlockByte(fd_, kRewriteLockByte);
  return false;
}

// Back to sharing the file: opens may join it again.
void FileImage::ShareAgain() {
  Env& env = CurrentEnv();
  env.LockByte(fd_, kOpenLockByte, false, false);
  env.UnlockByte(fd_, kRewriteLockByte);
}

Status FileImage::Close() {
  if (!open_) return kFileNotOpen;
  Status status = kSuccess;
  // A file only read is left exactly as it was, and not synced.
  if (written_) status = CloseWritten();
  if (openMode_ == kOpenAccelerated) UnregisterAcceleratedFile(this);
  // Records read after Close are past their validity; the windows, the
  // slot's page and the file's bytes go now, for each mapping keeps the
  // descriptor, and with it the lock, alive.
  writer_ = LogWriter();
  slot_.Unmap();
  indexes_.clear();
  uniqueChecks_.clear();
  store_ = RecordStore(description_.recordLength);
  CurrentEnv().Close(fd_);
  open_ = false;
  return status;
}

// The reserve goes back before a rewrite needs the room, and only when the
// file is alone: another process may be storing into it.
Status FileImage::CloseWritten() {
  Status status = writer_.Flush();
  recordsLostAtClose_ = writer_.ImagesLost();
  const bool sharing = !alone_;
  const bool alone = alone_ || TakeAloneToRewrite();
  if (alone && status == kSuccess && (Wasteful() || rewriteAtClose_) && Compact() == kSuccess) {
    if (sharing) ShareAgain();
    return SyncName();
  }
  uint64_t soundEnd = knownEnd_ = std::max(knownEnd_, writer_.end());
  if (alone) {
    Status trimmed = writer_.Trim();
    if (status == kSuccess) status = trimmed;
    if (sharing) ShareAgain();
  }
  Status synced = writer_.Sync();
  if (status == kSuccess) status = synced;
  if (status == kSuccess) status = MarkSound(soundEnd);
  Status named = SyncName();
  return status != kSuccess ? status : named;
}

// The mark goes to disk only after what it vouches for. A mark that could
// not be written leaves the records synced and the file unmarked.
Status FileImage::MarkSound(uint64_t soundEnd) {
  if (slotOffset_ == 0) return kSuccess;
  std::vector<uint8_t> mark = EncodeMark(soundEnd, imageSeed_);
  Env& env = CurrentEnv();
  if (env.WriteAt(fd_, mark.data(), mark.size(), slotOffset_) != 0) return kSuccess;
  int error = env.Sync(fd_);
  return error == 0 ? kSuccess : WriteFailureStatus(error);
}

// A Close that returns 0 vouches for the file under its name, also when a
// rewrite gave the name a new file whose directory could not be synced then.
Status FileImage::SyncName() {
  if (!nameUnsynced_) return kSuccess;
  if (CurrentEnv().SyncDirectory(DirectoryOf(path_)) != 0) return kIoError;
  nameUnsynced_ = false;
  return kSuccess;
}

void FileImage::FlushAtExit() {
  if (!open_ || openMode_ != kOpenAccelerated || !written_) return;
  if (writer_.Flush() == kSuccess) writer_.Sync();
}

Status FileImage::WriteOutGathered() {
  if (!open_) return kFileNotOpen;
  Status status = writer_.Flush();
  knownEnd_ = std::max(knownEnd_, writer_.end());
  if (status != kSuccess) return status;
  return SyncName();
}

// Every write that returned before this is in the page cache, through the
// shared mappings of any process or written out, so one sync of the file
// takes all of them to the disk.
Status FileImage::SyncToDisk() const {
  if (!open_) return kFileNotOpen;
  int error = CurrentEnv().Sync(fd_);
  return error == 0 ? kSuccess : WriteFailureStatus(error);
}

// Header, a slot holding the mark of the whole new file, and the live
// records as inserts numbered from 0, written aside and renamed over the
// file: the mark is on disk only once all of it is, and takes the name with it.
Status FileImage::Compact() {
  Status status = writer_.Flush();
  if (status == kSuccess) status = writer_.Trim();
  if (status != kSuccess) return status;
  std::vector<uint8_t> header = EncodeFileHeader(schema_.creationSpec);
  FileHeader decoded;
  DecodeFileHeader(header, decoded);
  const uint32_t seed = decoded.imageSeed;
  const uint16_t recordLength = description_.recordLength;
  const size_t imageSize = ImageSize(recordLength);
  std::vector<uint8_t> mark = EncodeMark(header.size() + uint64_t{store_.liveCount()} * imageSize, seed);
  std::memcpy(&header[decoded.slotOffset], mark.data(), mark.size());
  AsideFile aside;
  status = aside.Begin(path_, fd_);
  // Opens that meet the new file held wait, as for the old one.
  if (status == kSuccess) CurrentEnv().LockByte(aside.descriptor(), kRewriteLockByte, true, false);
  if (status == kSuccess) status = aside.Append(header.data(), header.size());
  constexpr size_t kChunk = 1 << 20;
  std::vector<uint8_t> chunk;
  chunk.reserve(kChunk + imageSize);
  uint32_t id = 0;
  for (uint32_t slot = 0; status == kSuccess && slot < store_.size(); ++slot) {
    if (!store_.Live(slot)) continue;
    size_t at = chunk.size();
    chunk.resize(at + imageSize);
    EncodeImage(ImageKind::kInsert, id++, std::span<const uint8_t>(store_.Record(slot), recordLength), seed,
                &chunk[at]);
    if (chunk.size() >= kChunk) {
      status = aside.Append(chunk.data(), chunk.size());
      chunk.clear();
    }
  }
  if (status == kSuccess && !chunk.empty()) status = aside.Append(chunk.data(), chunk.size());
  if (status == kSuccess) status = aside.Commit();
  if (status != kSuccess) return status;
  CurrentEnv().Close(fd_);
  fd_ = aside.TakeDescriptor();
  CurrentEnv().Identity(fd_, identity_);
  imageSeed_ = seed;
  slotOffset_ = decoded.slotOffset;
  logStart_ = decoded.logStart;
  nameUnsynced_ = !aside.NameDurable();
  earlierLayout_ = false;
  rewriteAtClose_ = false;
  // The new file is this image's alone: nobody is to hear of it through the old one's slot.
  if (writersLocked_) slot_.UnlockWriters();
  writersLocked_ = false;
  slot_.Unmap();
  LogWriter rewritten = WriterAt(aside.size());
  // Records not packed elsewhere still stand in the old file's windows.
  if (!store_.Renumber()) rewritten.KeepMappingsOf(writer_);
  for (KeyIndex& index : indexes_) {
    if (index.built()) index.Build();
  }
  for (UniqueCheck& check : uniqueChecks_) {
    if (check.active()) check.Build();
  }
  writer_ = std::move(rewritten);
  knownEnd_ = aside.size();
  nextId_ = store_.size();
  replacedImages_ = 0;
  return kSuccess;
}

}  // namespace recordmanager
