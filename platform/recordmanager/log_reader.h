// Walks the record images of a file's log, telling intact images from
// damage and from a torn end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/recordmanager/file_format.h"

namespace recordmanager {

class LogVisitor {
 public:
  virtual ~LogVisitor() = default;
  // `offset` is where the image starts in the log.
  virtual void OnImage(const Image& image, size_t offset) = 0;
  // Bytes that are no intact image lie before the next intact one.
  virtual void OnDamage(size_t offset) = 0;
};

struct LogSummary {
  size_t intactEnd = 0;  // where the last intact image ends (the log's length without a torn end)
  bool tornEnd = false;  // bytes after intactEnd
  bool damaged = false;
};

// `log` is the file after its header.
LogSummary ReadLog(std::span<const uint8_t> log, uint16_t recordLength, LogVisitor& visitor);

}  // namespace recordmanager
