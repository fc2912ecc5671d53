// The records of an open file, in physical order. A slot is a record's
// place in that order; its id is the one its images carry in the file.
//
// Records live in one arena. At Open the arena is the file's own bytes, as
// read, and each slot points at its record inside its image there: the file
// is read into memory once and not copied again. Inserted records are
// appended to the arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace recordmanager {

class RecordStore {
 public:
  explicit RecordStore(uint16_t recordLength = 0) : recordLength_(recordLength) {}

  uint32_t size() const { return static_cast<uint32_t>(ids_.size()); }
  uint16_t recordLength() const { return recordLength_; }

  const uint8_t* Record(uint32_t slot) const { return arena_.get() + offsets_[slot]; }
  uint8_t* MutableRecord(uint32_t slot) { return arena_.get() + offsets_[slot]; }
  uint32_t Id(uint32_t slot) const { return ids_[slot]; }

  // Takes over `bytes` (a whole file, `size` bytes) as the arena.
  void Adopt(std::unique_ptr<uint8_t[]> bytes, size_t size) {
    arena_ = std::move(bytes);
    used_ = capacity_ = size;
  }

  void Reserve(size_t records) {
    offsets_.reserve(records);
    ids_.reserve(records);
  }

  // A record that stands in the adopted bytes at `offset`.
  void AppendAdopted(uint32_t id, size_t offset) {
    offsets_.push_back(offset);
    ids_.push_back(id);
  }

  void Append(uint32_t id, const uint8_t* record) {
    if (used_ + recordLength_ > capacity_) Grow(used_ + recordLength_);
    std::memcpy(arena_.get() + used_, record, recordLength_);
    offsets_.push_back(used_);
    ids_.push_back(id);
    used_ += recordLength_;
  }

  // Ids rise with the slots, so the slot of an id is found by halving.
  bool FindSlot(uint32_t id, uint32_t& slot) const {
    size_t low = 0, high = ids_.size();
    while (low < high) {
      size_t middle = low + (high - low) / 2;
      if (ids_[middle] < id) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    if (low == ids_.size() || ids_[low] != id) return false;
    slot = static_cast<uint32_t>(low);
    return true;
  }

  // After the file was rewritten with ids 0, 1, 2, ...: the arena is packed
  // too, dropping the image headers and replaced images it still held.
  void Renumber() {
    size_t packedSize = static_cast<size_t>(size()) * recordLength_;
    std::unique_ptr<uint8_t[]> packed(new uint8_t[packedSize > 0 ? packedSize : 1]);
    for (uint32_t slot = 0; slot < ids_.size(); ++slot) {
      std::memcpy(packed.get() + static_cast<size_t>(slot) * recordLength_, Record(slot), recordLength_);
      offsets_[slot] = static_cast<size_t>(slot) * recordLength_;
      ids_[slot] = slot;
    }
    arena_ = std::move(packed);
    used_ = capacity_ = packedSize;
  }

 private:
  void Grow(size_t needed) {
    size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
    while (capacity < needed) capacity *= 2;
    std::unique_ptr<uint8_t[]> larger(new uint8_t[capacity]);
    if (used_ > 0) std::memcpy(larger.get(), arena_.get(), used_);
    arena_ = std::move(larger);
    capacity_ = capacity;
  }

  uint16_t recordLength_;
  std::unique_ptr<uint8_t[]> arena_;
  size_t used_ = 0;
  size_t capacity_ = 0;
  std::vector<size_t> offsets_;
  std::vector<uint32_t> ids_;
};

}  // namespace recordmanager
