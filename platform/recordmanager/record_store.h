// The records of an open file, in physical order, side by side in one
// buffer. A slot is a record's place in that order; its id is the one its
// images carry in the file.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace recordmanager {

class RecordStore {
 public:
  explicit RecordStore(uint16_t recordLength = 0) : recordLength_(recordLength) {}

  uint32_t size() const { return static_cast<uint32_t>(ids_.size()); }
  uint16_t recordLength() const { return recordLength_; }

  const uint8_t* Record(uint32_t slot) const { return &bytes_[static_cast<size_t>(slot) * recordLength_]; }
  uint8_t* MutableRecord(uint32_t slot) { return &bytes_[static_cast<size_t>(slot) * recordLength_]; }
  uint32_t Id(uint32_t slot) const { return ids_[slot]; }

  void Reserve(size_t records) {
    bytes_.reserve(records * recordLength_);
    ids_.reserve(records);
  }

  void Append(uint32_t id, const uint8_t* record) {
    bytes_.insert(bytes_.end(), record, record + recordLength_);
    ids_.push_back(id);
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

  // After the file was rewritten with ids 0, 1, 2, ...
  void Renumber() {
    for (uint32_t slot = 0; slot < ids_.size(); ++slot) ids_[slot] = slot;
  }

 private:
  uint16_t recordLength_;
  std::vector<uint8_t> bytes_;
  std::vector<uint32_t> ids_;
};

}  // namespace recordmanager
