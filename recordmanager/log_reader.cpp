#include "recordmanager/log_reader.h"

#include <algorithm>
#include <cstring>

namespace recordmanager {
namespace {

// The next offset at or after `from` at which an intact image starts, or
// the log's size. Only places that begin like a marker are tried, so the
// megabytes of zeros that a killed writer's reserved space leaves at the
// end are passed over at the speed of memchr.
size_t Resynchronise(std::span<const uint8_t> log, size_t from, size_t imageSize, uint16_t recordLength,
                     uint32_t seed) {
  constexpr uint8_t kMarkerFirstByte = static_cast<uint8_t>(kImageMarker & 0xFF);
  Image image;
  size_t offset = from;
  while (offset + imageSize <= log.size()) {
    size_t last = log.size() - imageSize;  // the last offset an image fits at
    const void* found = std::memchr(&log[offset], kMarkerFirstByte, last - offset + 1);
    if (found == nullptr) break;
    offset = static_cast<size_t>(static_cast<const uint8_t*>(found) - log.data());
    if (DecodeImage(&log[offset], recordLength, seed, image)) return offset;
    ++offset;
  }
  return log.size();
}

bool AllZeros(const uint8_t* bytes, size_t length) {
  static const uint8_t zeros[4096] = {};
  while (length > 0) {
    size_t piece = length < sizeof zeros ? length : sizeof zeros;
    if (std::memcmp(bytes, zeros, piece) != 0) return false;
    bytes += piece;
    length -= piece;
  }
  return true;
}

// A killed writer leaves at most the image it was storing, cut short or
// with holes, in space that was zeros, or a write cut short by the end of
// the file. Anything longer is no torn write.
bool TornWrite(std::span<const uint8_t> tail, size_t imageSize) {
  if (tail.size() <= imageSize) return true;
  return AllZeros(tail.data() + imageSize, tail.size() - imageSize);
}

}  // namespace

LogSummary ReadLog(std::span<const uint8_t> log, uint16_t recordLength, uint32_t seed, LogVisitor& visitor,
                   size_t soundEnd, size_t settledEnd) {
  LogSummary summary;
  size_t imageSize = ImageSize(recordLength);
  size_t offset = 0;
  bool lastWasClosing = false;
  while (offset + imageSize <= log.size()) {
    Image image;
    if (DecodeImage(&log[offset], recordLength, seed, image)) {
      visitor.OnImage(image, offset);
      lastWasClosing = image.kind == ImageKind::kClosing;
      offset += imageSize;
      summary.intactEnd = offset;
      continue;
    }
    if (offset >= settledEnd && offset >= soundEnd) break;  // not there yet
    size_t next = Resynchronise(log, offset + 1, imageSize, recordLength, seed);
    if (next == log.size()) break;  // nothing intact follows
    visitor.OnDamage(offset, next - offset);
    summary.damaged = true;
    offset = next;
  }
  std::span<const uint8_t> tail = log.subspan(summary.intactEnd);
  if (summary.intactEnd < soundEnd) {
    // Vouched for whole: no torn end can lie there. What is missing of it
    // (a file cut short) is lost too.
    visitor.OnDamage(summary.intactEnd, std::max(tail.size(), soundEnd - summary.intactEnd));
    summary.damaged = true;
  } else if (tail.empty()) {
    // An empty log is as its Create wrote it, whole.
    summary.closedCleanly = lastWasClosing || log.empty();
  } else if (summary.intactEnd >= settledEnd || TornWrite(tail, imageSize)) {
    summary.tornEnd = true;
  } else {
    visitor.OnDamage(summary.intactEnd, tail.size());
    summary.damaged = true;
  }
  return summary;
}

}  // namespace recordmanager
