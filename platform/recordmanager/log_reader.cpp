#include "platform/recordmanager/log_reader.h"

namespace recordmanager {
namespace {

// The next offset after `from` at which an intact image starts, or `end`.
size_t Resynchronise(std::span<const uint8_t> log, size_t from, size_t imageSize, uint16_t recordLength) {
  Image image;
  for (size_t offset = from; offset + imageSize <= log.size(); ++offset) {
    if (DecodeImage(&log[offset], recordLength, image)) return offset;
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
