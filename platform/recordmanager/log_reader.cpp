#include "platform/recordmanager/log_reader.h"

#include <cstring>

namespace recordmanager {
namespace {

// The next offset at or after `from` at which an intact image starts, or
// the log's size. Only places that begin like a marker are tried, so the
// megabytes of zeros that a killed writer's reserved space leaves at the
// end are passed over at the speed of memchr.
size_t Resynchronise(std::span<const uint8_t> log, size_t from, size_t imageSize, uint16_t recordLength) {
  constexpr uint8_t kMarkerFirstByte = static_cast<uint8_t>(kImageMarker & 0xFF);
  Image image;
  size_t offset = from;
  while (offset + imageSize <= log.size()) {
    size_t last = log.size() - imageSize;  // the last offset an image fits at
    const void* found = std::memchr(&log[offset], kMarkerFirstByte, last - offset + 1);
    if (found == nullptr) break;
    offset = static_cast<size_t>(static_cast<const uint8_t*>(found) - log.data());
    if (DecodeImage(&log[offset], recordLength, image)) return offset;
    ++offset;
  }
  return log.size();
}

}  // namespace

LogSummary ReadLog(std::span<const uint8_t> log, uint16_t recordLength, LogVisitor& visitor) {
  LogSummary summary;
  size_t imageSize = ImageSize(recordLength);
  size_t offset = 0;
  while (offset + imageSize <= log.size()) {
    Image image;
    if (DecodeImage(&log[offset], recordLength, image)) {
      visitor.OnImage(image, offset);
      offset += imageSize;
      summary.intactEnd = offset;
      continue;
    }
    size_t next = Resynchronise(log, offset + 1, imageSize, recordLength);
    if (next == log.size()) break;  // nothing intact follows: a torn end
    visitor.OnDamage(offset);
    summary.damaged = true;
    offset = next;
  }
  summary.tornEnd = summary.intactEnd < log.size();
  return summary;
}

}  // namespace recordmanager
