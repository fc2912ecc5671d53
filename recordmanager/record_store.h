// The records of an open file, in physical order. A slot is a record's
// place in that order; its id is the one its images carry in the file.
//
// At Open the file's own bytes, mapped or read, hold the records: each slot
// points at its record inside its image there, so the file is not copied.
// An inserted record is read where the log writer stored its image, in a
// shared mapping of the file; as that mapping is the file itself, such a
// record moves to a chunk (chunks never move) before it is changed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "recordmanager/file_bytes.h"
#include "recordmanager/large_buffer.h"
#include "recordmanager/prefetch.h"

namespace recordmanager {

class RecordStore {
 public:
  explicit RecordStore(uint16_t recordLength = 0) : recordLength_(recordLength) {}

  uint32_t size() const { return static_cast<uint32_t>(ids_.size()); }
  uint16_t recordLength() const { return recordLength_; }

  const uint8_t* Record(uint32_t slot) const { return records_[slot]; }
  // False once the record in `slot` was deleted; its last bytes stay, so
  // that a position on it can still go on to the next.
  bool Live(uint32_t slot) const { return versions_[slot] != kDead; }
  // Changes with every image applied to the record in `slot`: a handle
  // that read one version may change only that one.
  uint32_t Version(uint32_t slot) const { return versions_[slot]; }
  uint32_t liveCount() const { return liveCount_; }
  // Asks for where Record(slot) will look, ahead of a walk that needs it.
  void PrefetchPlace(uint32_t slot) const { __builtin_prefetch(&records_[slot]); }
  // Asks for every cache line of the record in `slot` together, before the first is needed.
  void PrefetchRecord(uint32_t slot) const { PrefetchBytes(records_[slot], recordLength_); }
  uint32_t Id(uint32_t slot) const { return ids_[slot]; }

  // Takes over `bytes`, a whole file, for the records that stand in it.
  void Adopt(FileBytes bytes) {
    file_ = std::move(bytes);
    adopted_ = file_.data();
  }

  void Reserve(size_t records) {
    records_.reserve(records);
    ids_.reserve(records);
    versions_.reserve(records);
    shared_.reserve(records);
  }

  // A record that stands in the adopted bytes at `offset`.
  void AppendAdopted(uint32_t id, size_t offset) { AppendPlace(id, adopted_ + offset, false); }

  // A record copied into a chunk.
  void Append(uint32_t id, const uint8_t* record) {
    uint8_t* place = ChunkPlace();
    std::memcpy(place, record, recordLength_);
    AppendPlace(id, place, false);
  }

  // A record read where it stands in the file's shared mapping, which
  // outlives the store's use of it.
  void AppendShared(uint32_t id, const uint8_t* record) { AppendPlace(id, const_cast<uint8_t*>(record), true); }

  // A store into the shared mapping would change the file behind the log's
  // back, so a record standing there moves to a chunk first.
  void Replace(uint32_t slot, const uint8_t* record) {
    if (shared_[slot]) {
      records_[slot] = ChunkPlace();
      shared_[slot] = false;
    }
    std::memcpy(records_[slot], record, recordLength_);
    NextVersion(slot);
  }

  // The record in `slot` is deleted; it keeps its bytes.
  void Kill(uint32_t slot) {
    if (!Live(slot)) return;
    versions_[slot] = kDead;
    --liveCount_;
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

  // After the file was rewritten with ids 0, 1, 2, ...: the records are
  // packed into one chunk too, dropping the image headers and replaced
  // images the old file's bytes held. False when memory ran out: the
  // records then stay where they are, and what holds them must stay too.
  // Deleted records go.
  bool Renumber() {
    size_t packedSize = static_cast<size_t>(liveCount_) * recordLength_;
    Buffer packed = AllocateBuffer(std::max<size_t>(packedSize, 1));
    if (!packed) return false;
    uint32_t kept = 0;
    for (uint32_t slot = 0; slot < ids_.size(); ++slot) {
      if (!Live(slot)) continue;
      uint8_t* place = packed.get() + static_cast<size_t>(kept) * recordLength_;
      std::memcpy(place, records_[slot], recordLength_);
      records_[kept] = place;
      ids_[kept] = kept;
      versions_[kept] = 1;
      ++kept;
    }
    records_.resize(kept);
    ids_.resize(kept);
    versions_.resize(kept);
    shared_.assign(kept, false);
    chunks_.clear();
    chunks_.push_back(std::move(packed));
    // No record stands in the old file's bytes now; a mapping of it would
    // keep the replaced file alive on disk.
    file_ = FileBytes();
    adopted_ = nullptr;
    chunkSize_ = chunkUsed_ = packedSize;
    return true;
  }

 private:
  static constexpr size_t kChunkLimit = 2 << 20;
  static constexpr uint32_t kDead = 0;

  void AppendPlace(uint32_t id, uint8_t* place, bool shared) {
    records_.push_back(place);
    ids_.push_back(id);
    versions_.push_back(1);
    shared_.push_back(shared);
    ++liveCount_;
  }

  // Never kDead, whatever the count of changes.
  void NextVersion(uint32_t slot) {
    if (++versions_[slot] == kDead) versions_[slot] = 1;
  }

  // Chunks never move once filled, so growing costs no copying.
  uint8_t* ChunkPlace() {
    if (chunkUsed_ + recordLength_ > chunkSize_) {
      chunkSize_ =
          std::max<size_t>(recordLength_, std::min<size_t>(kChunkLimit, std::max<size_t>(chunkSize_ * 2, 16384)));
      chunks_.push_back(AllocateBuffer(chunkSize_));
      if (!chunks_.back()) std::abort();  // out of memory, as a failing vector would be
      chunkUsed_ = 0;
    }
    uint8_t* place = chunks_.back().get() + chunkUsed_;
    chunkUsed_ += recordLength_;
    return place;
  }

  uint16_t recordLength_;
  FileBytes file_;
  std::vector<Buffer> chunks_;
  uint8_t* adopted_ = nullptr;
  size_t chunkSize_ = 0;
  size_t chunkUsed_ = 0;
  std::vector<uint8_t*, LargeAllocator<uint8_t*>> records_;
  std::vector<uint32_t> ids_;
  std::vector<uint32_t> versions_;  // kDead once the record was deleted
  uint32_t liveCount_ = 0;
  std::vector<bool> shared_;  // the slot's record stands in the file's shared mapping
};

}  // namespace recordmanager
