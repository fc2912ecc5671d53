#include "platform/recordmanager/key_index.h"

#include <algorithm>

namespace recordmanager {
namespace {

constexpr size_t kBlockFill = 256;
constexpr size_t kBlockLimit = 512;

// The first eight bytes of a key in the order they compare: binary
// segments from their most significant (last) byte. `offset` picks where
// each segment stands: in a record, or in a key value.
template <typename Offset>
uint64_t ComparablePrefix(const KeyLayout& key, const uint8_t* bytes, Offset offset) {
  uint64_t prefix = 0;
  int taken = 0;
  for (const SegmentLayout& segment : key.segments) {
    const uint8_t* start = bytes + offset(segment);
    for (uint16_t i = 0; i < segment.length && taken < 8; ++i, ++taken) {
      uint8_t byte = segment.binary ? start[segment.length - 1 - i] : start[i];
      prefix |= static_cast<uint64_t>(byte) << (56 - 8 * taken);
    }
    if (taken == 8) break;
  }
  return prefix;
}

uint64_t RecordPrefix(const KeyLayout& key, const uint8_t* record) {
  return ComparablePrefix(key, record, [](const SegmentLayout& s) { return s.recordOffset; });
}

uint64_t ValuePrefix(const KeyLayout& key, const uint8_t* value) {
  return ComparablePrefix(key, value, [](const SegmentLayout& s) { return s.keyOffset; });
}

}  // namespace

KeyIndex::Entry KeyIndex::EntryOf(uint32_t slot) const {
  return Entry{RecordPrefix(*key_, store_->Record(slot)), slot};
}

bool KeyIndex::Less(const Entry& a, const Entry& b) const {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  if (!wholeInPrefix_) {
    int order = CompareRecordKeys(*key_, store_->Record(a.slot), store_->Record(b.slot));
    if (order != 0) return order < 0;
  }
  return a.slot < b.slot;
}

void KeyIndex::Build() {
  std::vector<Entry> entries;
  entries.reserve(store_->size());
  for (uint32_t slot = 0; slot < store_->size(); ++slot) {
    if (!IsNullKey(*key_, store_->Record(slot))) entries.push_back(EntryOf(slot));
  }
  auto less = [this](const Entry& a, const Entry& b) { return Less(a, b); };
  if (!std::is_sorted(entries.begin(), entries.end(), less)) std::sort(entries.begin(), entries.end(), less);
  blocks_.clear();
  for (size_t start = 0; start < entries.size(); start += kBlockFill) {
    size_t end = std::min(entries.size(), start + kBlockFill);
    std::vector<Entry>& block = blocks_.emplace_back();
    block.reserve(kBlockLimit + 1);
    block.assign(entries.begin() + static_cast<ptrdiff_t>(start), entries.begin() + static_cast<ptrdiff_t>(end));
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
  const std::vector<Entry>& block = blocks_[low];
  auto it = std::partition_point(block.begin(), block.end(), before);
  return Place{low, static_cast<size_t>(it - block.begin())};
}

bool KeyIndex::At(Place place, uint32_t& slot) const {
  if (place.block < blocks_.size() && place.index == blocks_[place.block].size()) {
    place = Place{place.block + 1, 0};
  }
  if (place.block >= blocks_.size()) return false;
  slot = blocks_[place.block][place.index].slot;
  hint_ = place;
  return true;
}

void KeyIndex::Insert(uint32_t slot) {
  Entry entry = EntryOf(slot);
  if (blocks_.empty()) {
    blocks_.emplace_back(1, entry);
    return;
  }
  // Records often arrive in key order (a copy of a file read by a key).
  if (Less(blocks_.back().back(), entry)) {
    if (blocks_.back().size() >= kBlockLimit) blocks_.emplace_back();
    blocks_.back().push_back(entry);
    return;
  }
  Place place = LowerBound([&](const Entry& e) { return Less(e, entry); });
  if (place.block == blocks_.size()) place = Place{blocks_.size() - 1, blocks_.back().size()};
  std::vector<Entry>& block = blocks_[place.block];
  block.insert(block.begin() + static_cast<ptrdiff_t>(place.index), entry);
  if (block.size() > kBlockLimit) {
    std::vector<Entry> upper(block.begin() + kBlockLimit / 2, block.end());
    block.resize(kBlockLimit / 2);
    blocks_.insert(blocks_.begin() + static_cast<ptrdiff_t>(place.block) + 1, std::move(upper));
  }
}

void KeyIndex::Erase(uint32_t slot) {
  Entry entry = EntryOf(slot);
  Place place = LowerBound([&](const Entry& e) { return Less(e, entry); });
  if (place.block >= blocks_.size()) return;
  std::vector<Entry>& block = blocks_[place.block];
  if (place.index >= block.size() || block[place.index].slot != slot) return;
  block.erase(block.begin() + static_cast<ptrdiff_t>(place.index));
  if (block.empty()) blocks_.erase(blocks_.begin() + static_cast<ptrdiff_t>(place.block));
}

bool KeyIndex::First(uint32_t& slot) const { return At(Place{0, 0}, slot); }

bool KeyIndex::FirstAtLeast(const uint8_t* value, uint32_t& slot) const {
  const uint64_t prefix = ValuePrefix(*key_, value);
  auto before = [&](const Entry& e) {
    if (e.prefix != prefix) return e.prefix < prefix;
    return !wholeInPrefix_ && CompareValueToRecord(*key_, value, store_->Record(e.slot)) > 0;
  };
  if (blocks_.empty() || before(blocks_.back().back())) return false;
  return At(LowerBound(before), slot);
}

bool KeyIndex::FindEqual(const uint8_t* value, uint32_t& slot) const {
  if (!FirstAtLeast(value, slot)) return false;
  const Entry& found = blocks_[hint_.block][hint_.index];
  if (found.prefix != ValuePrefix(*key_, value)) return false;
  return wholeInPrefix_ || CompareValueToRecord(*key_, value, store_->Record(found.slot)) == 0;
}

bool KeyIndex::Next(uint32_t slot, uint32_t& next) const {
  if (hint_.block < blocks_.size() && hint_.index < blocks_[hint_.block].size() &&
      blocks_[hint_.block][hint_.index].slot == slot) {
    return At(Place{hint_.block, hint_.index + 1}, next);
  }
  Entry entry = EntryOf(slot);
  Place place = LowerBound([&](const Entry& e) { return !Less(entry, e); });
  return At(place, next);
}

}  // namespace recordmanager
