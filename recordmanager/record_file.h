// An open record-manager file: its records in physical order, its keys'
// orders (each built on first use), the log it appends to, and the one
// position that the open keeps (current record, key positioned on).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "recordmanager/file_format.h"
#include "recordmanager/key_index.h"
#include "recordmanager/log_writer.h"
#include "recordmanager/record_manager.h"
#include "recordmanager/record_store.h"
#include "recordmanager/schema.h"
#include "recordmanager/unique_check.h"

namespace recordmanager {

class RecordFileImpl : public RecordFile {
 public:
  // Reads the file open (and locked) on `fd` and takes the descriptor over.
  static Status Load(const std::string& path, int fd, int openMode, std::unique_ptr<RecordFile>& file);

  ~RecordFileImpl() override;

  Status Close() override;
  Status Insert(std::span<const uint8_t> record) override;
  void Anticipate(std::span<const uint8_t> record) override;
  void ExpectInserts(size_t count) override;
  Status Update(std::span<const uint8_t> record) override;
  Status GetFirst(int keyNumber, std::span<const uint8_t>& record) override;
  Status GetNext(int keyNumber, std::span<const uint8_t>& record) override;
  Status RecordsInKeyOrder(int keyNumber, std::vector<const uint8_t*>& records) override;
  Status GetEqual(int keyNumber, std::span<const uint8_t> keyValue, std::span<const uint8_t>& record) override;
  Status StepNext(std::span<const uint8_t>& record) override;
  std::vector<uint8_t> KeyValue(int keyNumber, std::span<const uint8_t> record) const override;
  size_t KeyLength(int keyNumber) const override;
  void WriteKeyValue(int keyNumber, std::span<const uint8_t> record, uint8_t* value) const override;
  std::vector<uint8_t> CreationSpec() const override { return schema_.creationSpec; }
  const FileDescription& Description() const override { return description_; }
  size_t DamagedPlaces() const override { return damagePlaces_.size(); }
  const FileCondition& Condition() const override { return condition_; }
  uint64_t RecordsLostAtClose() const override { return recordsLostAtClose_; }
  bool Identity(uint64_t& device, uint64_t& inode) const override;

  // Hands accelerated mode's gathered writes to the system: at program exit.
  void FlushAtExit();

  // The descriptor (-1 once closed) and the path of the file this open
  // holds, for the engine's calls that must act on that very file and no
  // other the name may stand for by now: a copy's owner and mode.
  int Descriptor() const { return open_ ? fd_ : -1; }
  const std::string& Path() const { return path_; }

 private:
  static constexpr int kNoKey = -1;   // positioned by Step Next
  static constexpr int kAnyKey = -2;  // positioned by Insert: any key may go on
  static constexpr uint32_t kNoSlot = UINT32_MAX;

  RecordFileImpl(const std::string& path, int fd, int openMode, Schema schema);

  bool ValidKey(int keyNumber) const { return keyNumber >= 0 && keyNumber < static_cast<int>(schema_.keys.size()); }
  KeyIndex& Index(int keyNumber);
  Status CheckWrite(std::span<const uint8_t> record) const;
  Status CheckUniqueKeys(const uint8_t* record, uint32_t self);
  bool KeyValueTaken(size_t keyNumber, const uint8_t* value, uint32_t& found);
  bool ChecksByTable(size_t keyNumber) const;
  // The key's values are kept by its order or by its unique check.
  bool KeyKept(size_t keyNumber) const { return indexes_[keyNumber].built() || uniqueChecks_[keyNumber].active(); }
  void KeepKey(size_t keyNumber, uint32_t slot);
  void ForgetKey(size_t keyNumber, uint32_t slot);
  Status BeginWriting();
  Status AppendImage(ImageKind kind, uint32_t id, std::span<const uint8_t> record, const uint8_t*& stored);
  Status CloseWritten();
  Status SyncName();
  std::vector<uint8_t> ClosingImage();
  Status Deliver(uint32_t slot, int keyNumber, std::span<const uint8_t>& record);
  bool DamageBefore(uint32_t slot) const;
  bool Wasteful(bool atClose) const;
  void CompactIfWasteful();
  Status Compact(bool sealed);
  void NoteDamage(DamagedPiece::Kind kind, uint64_t offset, uint64_t length);

  std::string path_;
  int fd_;
  int openMode_;
  bool writable_ = false;  // opened for writing: a file we may not write is read-only whatever the mode
  bool open_ = true;
  Schema schema_;
  FileDescription description_;
  RecordStore store_;
  std::vector<KeyIndex> indexes_;
  // For each unique key whose order nothing has asked for yet: its values,
  // kept by Insert and Update once the first check needed them.
  std::vector<UniqueCheck> uniqueChecks_;
  LogWriter writer_;
  uint32_t imageSeed_ = 0;
  // Nothing is written to the file until the first Insert or Update; that
  // one first drops a torn end, or rewrites the file when it is wasteful,
  // of the earlier layout, or has a damaged header copy.
  bool written_ = false;
  bool rewriteAtFirstWrite_ = false;
  bool earlierLayout_ = false;
  bool tornEnd_ = false;
  bool nameUnsynced_ = false;  // a rewrite took the name, but its directory is not synced yet
  FileCondition condition_;
  uint64_t recordsLostAtClose_ = 0;
  uint32_t nextId_ = 0;
  uint64_t replacedImages_ = 0;
  uint64_t compactAfter_ = 0;
  std::vector<uint32_t> damagePlaces_;  // slots that damage in the file lies before
  std::vector<uint8_t> image_;          // one image being written

  uint32_t current_ = kNoSlot;
  int positionedKey_ = kNoKey;
  uint32_t damageReported_ = kNoSlot;  // Step Next has reported the damage before this slot

  friend class StoreLoader;
};

}  // namespace recordmanager
