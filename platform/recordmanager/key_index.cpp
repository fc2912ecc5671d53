#include "platform/recordmanager/key_index.h"

#include <algorithm>

namespace recordmanager {
namespace {

constexpr size_t kBlockFill = 256;
constexpr size_t kBlockLimit = 512;

}  // namespace

bool KeyIndex::Less(uint32_t a, uint32_t b) const {
  int order = CompareRecordKeys(*key_, store_->Record(a), store_->Record(b));
  return order < 0 || (order == 0 && a < b);
}

namespace {

struct SortEntry {
  uint64_t prefix;  // the key's first eight bytes in the order they compare
  uint32_t slot;
};

uint64_t ComparablePrefix(const KeyLayout& key, const uint8_t* record) {
  uint64_t prefix = 0;
  int taken = 0;
  for (const SegmentLayout& segment : key.segments) {
    const uint8_t* bytes = record + segment.recordOffset;
    for (uint16_t i = 0; i < segment.length && taken < 8; ++i, ++taken) {
      // Binary segments compare from their most significant (last) byte.
      uint8_t byte = segment.binary ? bytes[segment.length - 1 - i] : bytes[i];
      prefix |= static_cast<uint64_t>(byte) << (56 - 8 * taken);
    }
    if (taken == 8) break;
  }
  return prefix;
}

}  // namespace

void KeyIndex::Build() {
  std::vector<SortEntry> entries;
  entries.reserve(store_->size());
  for (uint32_t slot = 0; slot < store_->size(); ++slot) {
    const uint8_t* record = store_->Record(slot);
    if (!IsNullKey(*key_, record)) entries.push_back(SortEntry{ComparablePrefix(*key_, record), slot});
  }
  // Keys of up to eight bytes are whole in their prefix; longer ones go on
  // to compare their records when the prefixes tie.
  const bool whole = key_->length <= 8;
  auto less = [this, whole](const SortEntry& a, const SortEntry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (!whole) {
      int order = CompareRecordKeys(*key_, store_->Record(a.slot), store_->Record(b.slot));
      if (order != 0) return order < 0;
    }
    return a.slot < b.slot;
  };
  if (!std::is_sorted(entries.begin(), entries.end(), less)) std::sort(entries.begin(), entries.end(), less);
  blocks_.clear();
  for (size_t start = 0; start < entries.size(); start += kBlockFill) {
    size_t end = std::min(entries.size(), start + kBlockFill);
    std::vector<uint32_t>& block = blocks_.emplace_back();
    block.reserve(kBlockLimit + 1);
    for (size_t i = start; i < end; ++i) block.push_back(entries[i].slot);
  }
  built_ = true;
}

// The first place whose entry is not before the target, `before(entry)`
// telling whether an entry sorts before it.
template <typename Before>
KeyIndex::Place KeyIndex::LowerBound(Before before) const {
  size_t low = 0, high = blocks_.size();
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (before(blocks_[middle].back())) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == blocks_.size()) return Place{low, 0};
  const std::vector<uint32_t>& block = blocks_[low];
  auto it = std::partition_point(block.begin(), block.end(), before);
  return Place{low, static_cast<size_t>(it - block.begin())};
}

bool KeyIndex::At(Place place, uint32_t& slot) const {
  if (place.block < blocks_.size() && place.index == blocks_[place.block].size()) {
    place = Place{place.block + 1, 0};
  }
  if (place.block >= blocks_.size()) return false;
  slot = blocks_[place.block][place.index];
  hint_ = place;
  return true;
}

void KeyIndex::Insert(uint32_t slot) {
  if (blocks_.empty()) {
    blocks_.emplace_back(1, slot);
    return;
  }
  // Records often arrive in key order (a copy of a file read by a key).
  if (Less(blocks_.back().back(), slot)) {
    if (blocks_.back().size() >= kBlockLimit) blocks_.emplace_back();
    blocks_.back().push_back(slot);
    return;
  }
  Place place = LowerBound([&](uint32_t entry) { return Less(entry, slot); });
  if (place.block == blocks_.size()) place = Place{blocks_.size() - 1, blocks_.back().size()};
  std::vector<uint32_t>& block = blocks_[place.block];
  block.insert(block.begin() + static_cast<ptrdiff_t>(place.index), slot);
  if (block.size() > kBlockLimit) {
    std::vector<uint32_t> upper(block.begin() + kBlockLimit / 2, block.end());
    block.resize(kBlockLimit / 2);
    blocks_.insert(blocks_.begin() + static_cast<ptrdiff_t>(place.block) + 1, std::move(upper));
  }
}

void KeyIndex::Erase(uint32_t slot) {
  Place place = LowerBound([&](uint32_t entry) { return Less(entry, slot); });
  if (place.block >= blocks_.size()) return;
  std::vector<uint32_t>& block = blocks_[place.block];
  if (place.index >= block.size() || block[place.index] != slot) return;
  block.erase(block.begin() + static_cast<ptrdiff_t>(place.index));
  if (block.empty()) blocks_.erase(blocks_.begin() + static_cast<ptrdiff_t>(place.block));
}

bool KeyIndex::First(uint32_t& slot) const { return At(Place{0, 0}, slot); }

bool KeyIndex::FirstAtLeast(const uint8_t* value, uint32_t& slot) const {
  const uint8_t* key = value;
  if (blocks_.empty() || CompareValueToRecord(*key_, key, store_->Record(blocks_.back().back())) > 0) return false;
  Place place = LowerBound(
      [&](uint32_t entry) { return CompareValueToRecord(*key_, key, store_->Record(entry)) > 0; });
  return At(place, slot);
}

bool KeyIndex::Next(uint32_t slot, uint32_t& next) const {
  if (hint_.block < blocks_.size() && hint_.index < blocks_[hint_.block].size() &&
      blocks_[hint_.block][hint_.index] == slot) {
    return At(Place{hint_.block, hint_.index + 1}, next);
  }
  Place place = LowerBound([&](uint32_t entry) { return !Less(slot, entry); });
  return At(place, next);
}

}  // namespace recordmanager
