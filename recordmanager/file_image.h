// One process's image of an open record-manager file: its records in
// physical order, its keys' orders (each built on first use), the log it
// appends to and the shared slot through which it hears of other
// processes' writes. Every handle the process has on the file shares it
// (record_file.h); the reader-writer lock `lock` guards it: reads share
// it, writes and catching up take it alone.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recordmanager/env.h"
#include "recordmanager/file_format.h"
#include "recordmanager/key_index.h"
#include "recordmanager/log_writer.h"
#include "recordmanager/reader_writer_lock.h"
#include "recordmanager/record_manager.h"
#include "recordmanager/record_store.h"
#include "recordmanager/schema.h"
#include "recordmanager/shared_slot.h"
#include "recordmanager/unique_check.h"

namespace recordmanager {

class FileImage {
 public:
  // Reads the file open (and locked) on `fd` and takes the descriptor over.
  // `alone`: the open holds the file alone (an accelerated open, a bulk
  // command), so no other process writes it meanwhile.
  static Status Load(const std::string& path, int fd, int openMode, bool alone, const OpenOptions& options,
                     std::unique_ptr<FileImage>& image);
  ~FileImage();

  // The last handle's Close: writes out, reclaims space when the file is
  // alone, marks it closed cleanly, and lets the descriptor go.
  Status Close();
  // Hands accelerated mode's gathered writes to the system: at program exit.
  void FlushAtExit();
  // A Sync in two steps: what accelerated mode gathered, and the name a
  // rewrite gave the file, made durable under the lock held alone; then
  // the file's bytes to the disk, under the lock shared.
  Status WriteOutGathered();
  Status SyncToDisk() const;

  // Whether another process has written since this image last looked:
  // a load from the shared slot. Safe under the shared lock.
  bool Stale() const { return slot_.mapped() && slot_.Published() != seenPublished_.load(std::memory_order_relaxed); }
  // Applies what other processes wrote since this image last looked.
  // Under the lock held alone.
  void CatchUp();
  // The order of key `keyNumber`, built the first time it is asked for.
  // Under the lock held alone unless built() already.
  KeyIndex& Index(int keyNumber);
  bool IndexBuilt(int keyNumber) const { return indexes_[static_cast<size_t>(keyNumber)].built(); }
  // Answers a Get Equal on a unique key without its order, if it can;
  // safe under the shared lock.
  bool FindByCheck(int keyNumber, const uint8_t* value, uint32_t& slot) const;

  // Writes, under the lock held alone: Begin takes the writers' lock of
  // every process and catches up; End publishes what was written and
  // lets go. Between them the image holds every process's records.
  Status BeginWrite();
  void EndWrite();
  Status Insert(std::span<const uint8_t> record, uint32_t& slot);
  Status Update(uint32_t slot, std::span<const uint8_t> record);
  Status Delete(uint32_t slot);
  Status CheckUniqueKeys(const uint8_t* record, uint32_t self);
  void ExpectInserts(size_t count);

  // A unique key whose order is not built yet, and whose values its check holds.
  bool ChecksByTable(int keyNumber) const { return uniqueChecks_[static_cast<size_t>(keyNumber)].active(); }
  // The file holds damage: only a read-only open may go on with it.
  bool damaged() const { return damaged_; }
  bool ValidKey(int keyNumber) const { return keyNumber >= 0 && keyNumber < static_cast<int>(schema_.keys.size()); }
  bool writable() const { return writable_; }
  bool alone() const { return alone_; }
  int openMode() const { return openMode_; }
  const Schema& schema() const { return schema_; }
  const RecordStore& store() const { return store_; }
  const FileDescription& description() const { return description_; }
  const FileCondition& condition() const { return condition_; }
  size_t damagedPlaces() const { return damagePlaces_.size(); }
  bool DamageBefore(uint32_t slot) const;
  uint64_t recordsLostAtClose() const { return recordsLostAtClose_; }
  bool Identity(uint64_t& device, uint64_t& inode) const;
  const FileIdentity& identity() const { return identity_; }
  int descriptor() const { return open_ ? fd_ : -1; }
  const std::string& path() const { return path_; }

  // Guards the image; see above.
  mutable ReaderWriterLock lock;
  // How many handles share it, and the file it was read from (its device
  // and inode then); under the registry's lock (image_registry.cpp).
  std::atomic<int> handles{0};
  std::pair<uint64_t, uint64_t> registryKey;

 private:
  static constexpr uint32_t kNoSlot = UINT32_MAX;

  FileImage(const std::string& path, int fd, int openMode, bool alone, const OpenOptions& options, Schema schema);
  LogWriter WriterAt(uint64_t end) const;
  Status TakeHeader(std::span<const uint8_t> contents, const FileHeader& header, uint64_t size);
  bool KeyKept(size_t keyNumber) const { return indexes_[keyNumber].built() || uniqueChecks_[keyNumber].active(); }
  bool KeyValueTaken(size_t keyNumber, const uint8_t* value, uint32_t& found);
  void KeepKey(size_t keyNumber, uint32_t slot);
  void ForgetKey(size_t keyNumber, uint32_t slot);
  void KeepRecord(uint32_t slot);
  void ForgetRecord(uint32_t slot);
  void ApplyAppended(const Image& image);
  void ApplyUpdate(uint32_t slot, const uint8_t* record);
  void ApplyDelete(uint32_t slot);
  void ReadAppended(uint64_t to);
  Status FirstWrite();
  Status AppendImage(ImageKind kind, uint32_t id, std::span<const uint8_t> record, const uint8_t*& stored);
  Status CloseWritten();
  Status MarkSound(uint64_t soundEnd);
  Status SyncName();
  bool HoldsAlone();
  bool TakeAloneToRewrite();
  void ShareAgain();
  bool Wasteful() const { return replacedImages_ > store_.liveCount(); }
  Status Compact();
  void NoteDamage(DamagedPiece::Kind kind, uint64_t offset, uint64_t length);

  std::string path_;
  int fd_;
  int openMode_;
  bool alone_;
  OpenOptions options_;
  bool writable_ = false;  // the descriptor may write: a file we may not write is read-only whatever the mode
  bool open_ = true;
  FileIdentity identity_;
  Schema schema_;
  FileDescription description_;
  RecordStore store_;
  std::vector<KeyIndex> indexes_;
  // For each unique key whose order nothing has asked for yet: its values,
  // kept by Insert, Update and Delete once the first check needed them.
  std::vector<UniqueCheck> uniqueChecks_;
  LogWriter writer_;
  SharedSlot slot_;
  size_t slotOffset_ = 0;
  size_t logStart_ = 0;
  uint32_t imageSeed_ = 0;
  uint64_t knownEnd_ = 0;  // the end of the intact log this image holds
  std::atomic<uint64_t> seenPublished_{0};
  bool writersLocked_ = false;
  bool damaged_ = false;
  bool written_ = false;  // this process changed the file since it opened it
  bool earlierLayout_ = false;
  bool rewriteAtClose_ = false;  // a damaged header copy is repaired by a rewrite
  bool nameUnsynced_ = false;    // a rewrite took the name, but its directory is not synced yet
  FileCondition condition_;
  uint64_t recordsLostAtClose_ = 0;
  uint32_t nextId_ = 0;
  uint64_t replacedImages_ = 0;
  std::vector<uint32_t> damagePlaces_;  // slots that damage in the file lies before
  std::vector<uint8_t> image_;          // one image being written

  friend class StoreLoader;
  friend class AppendedImages;
};

}  // namespace recordmanager
