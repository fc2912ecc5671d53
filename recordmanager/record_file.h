// A handle on an open record-manager file: the one position it keeps
// (current record, key positioned on, the version of the record it read)
// over the image of the file that every handle of the process shares
// (file_image.h). A handle is used by one thread at a time; handles of
// one file may be used by as many threads at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "recordmanager/file_image.h"
#include "recordmanager/key_index.h"
#include "recordmanager/record_manager.h"

namespace recordmanager {

class RecordFileImpl : public RecordFile {
 public:
  // A handle on `image`, which open_file.cpp's registry keeps for the process.
  RecordFileImpl(std::shared_ptr<FileImage> image, int openMode);
  ~RecordFileImpl() override;

  Status Close() override;
  Status Insert(std::span<const uint8_t> record) override;
  void ExpectInserts(size_t count) override;
  Status Update(std::span<const uint8_t> record) override;
  Status Delete() override;
  Status GetFirst(int keyNumber, std::span<const uint8_t>& record) override;
  Status GetNext(int keyNumber, std::span<const uint8_t>& record) override;
  Status RecordsInKeyOrder(int keyNumber, std::vector<const uint8_t*>& records) override;
  Status GetEqual(int keyNumber, std::span<const uint8_t> keyValue, std::span<const uint8_t>& record) override;
  Status StepNext(std::span<const uint8_t>& record) override;
  Status GetGreater(int keyNumber, std::span<const uint8_t> keyValue, std::span<const uint8_t>& record) override;
  Status GetGreaterOrEqual(int keyNumber, std::span<const uint8_t> keyValue, std::span<const uint8_t>& record) override;
  Status GetLess(int keyNumber, std::span<const uint8_t> keyValue, std::span<const uint8_t>& record) override;
  Status GetLessOrEqual(int keyNumber, std::span<const uint8_t> keyValue, std::span<const uint8_t>& record) override;
  Status GetLast(int keyNumber, std::span<const uint8_t>& record) override;
  Status GetPrevious(int keyNumber, std::span<const uint8_t>& record) override;
  Status Sync() override;
  std::vector<uint8_t> KeyValue(int keyNumber, std::span<const uint8_t> record) const override;
  size_t KeyLength(int keyNumber) const override;
  void WriteKeyValue(int keyNumber, std::span<const uint8_t> record, uint8_t* value) const override;
  std::vector<uint8_t> CreationSpec() const override { return image_->schema().creationSpec; }
  const FileDescription& Description() const override;
  size_t DamagedPlaces() const override { return image_->damagedPlaces(); }
  const FileCondition& Condition() const override { return image_->condition(); }
  uint64_t RecordsLostAtClose() const override { return recordsLostAtClose_; }
  bool Identity(uint64_t& device, uint64_t& inode) const override;

  FileImage& image() { return *image_; }

  // The descriptor (-1 once closed) and the path of the file this open
  // holds, for the engine's calls that must act on that very file and no
  // other the name may stand for by now: a copy's owner and mode.
  int Descriptor() const { return open_ ? image_->descriptor() : -1; }
  const std::string& Path() const { return image_->path(); }

 private:
  static constexpr int kNoKey = -1;   // positioned by Step Next
  static constexpr int kAnyKey = -2;  // positioned by Insert: any key may go on
  static constexpr uint32_t kNoSlot = UINT32_MAX;

  template <typename Read>
  Status Reading(int keyNumber, Read read);
  template <typename Write>
  Status Writing(Write write);
  Status CheckWrite(std::span<const uint8_t> record) const;
  Status CheckCurrent() const;
  Status Deliver(uint32_t slot, int keyNumber, std::span<const uint8_t>& record);
  // A read by range: `find` asks the key's order for a slot from the value.
  template <typename Find>
  Status GetFrom(int keyNumber, std::span<const uint8_t> keyValue, std::span<const uint8_t>& record, Find find);

  std::shared_ptr<FileImage> image_;
  int openMode_;
  bool open_ = true;
  uint32_t current_ = kNoSlot;
  uint32_t readVersion_ = 0;  // the version of the current record this handle read or wrote
  int positionedKey_ = kNoKey;
  uint32_t damageReported_ = kNoSlot;  // Step Next has reported the damage before this slot
  std::vector<KeyIndex::Cursor> cursors_;
  // The record last handed out: valid until this handle's next call,
  // whatever other handles of the image do meanwhile.
  std::vector<uint8_t> copy_;
  mutable FileDescription description_;
  uint64_t recordsLostAtClose_ = 0;
};

}  // namespace recordmanager
