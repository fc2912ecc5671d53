#include "recordmanager/log_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "recordmanager/side_by_side.h"

namespace recordmanager {
namespace {

// Working out every image's checksum is most of opening a big file, and
// each image's stands alone: a log of a few megabytes or more is checked
// in pieces on up to eight threads side by side, and its images are then
// read in order without being checked again.
constexpr size_t kCheckPiece = 2 << 20;
constexpr size_t kCheckedInPiecesFrom = 2 * kCheckPiece;
constexpr size_t kMaxCheckers = 8;

// Reading images already checked touches a line or two of each: with
// nothing else to wait on, the read waits on every one of them unless it
// asks for them this many images ahead.
constexpr size_t kReadAhead = 16;

size_t checkPiece = kCheckPiece;
size_t checkedInPiecesFrom = kCheckedInPiecesFrom;

// A run of intact images from `from`, up to `to` at most.
struct IntactRun {
  size_t from;
  size_t to;
  size_t intactTo = 0;  // where the run ends
};

void Check(std::span<const uint8_t> log, size_t imageSize, uint16_t recordLength, uint32_t seed, IntactRun& run) {
  Image image;
  size_t offset = run.from;
  while (offset + imageSize <= run.to && DecodeImage(&log[offset], recordLength, seed, image)) offset += imageSize;
  run.intactTo = offset;
}

// How far from the log's start its images stand intact one after another,
// for a log big enough to check in pieces; 0 for a smaller one.
size_t IntactPrefix(std::span<const uint8_t> log, size_t imageSize, uint16_t recordLength, uint32_t seed) {
  const size_t images = log.size() / imageSize;
  if (images == 0 || log.size() < checkedInPiecesFrom) return 0;
  const size_t pieces = PiecesOf(log.size(), checkPiece, kMaxCheckers);
  const size_t perPiece = (images + pieces - 1) / pieces;
  std::vector<IntactRun> runs;
  for (size_t first = 0; first < images; first += perPiece) {
    runs.push_back(IntactRun{first * imageSize, std::min(images, first + perPiece) * imageSize});
  }
  RunSideBySide(runs.size(), [&](size_t r) { Check(log, imageSize, recordLength, seed, runs[r]); });
  for (const IntactRun& run : runs) {
    if (run.intactTo < run.to) return run.intactTo;
  }
  return runs.back().to;
}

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

void SetCheckInPiecesForTesting(size_t from, size_t piece) {
  checkedInPiecesFrom = from;
  checkPiece = piece;
}

void ResetCheckInPieces() { SetCheckInPiecesForTesting(kCheckedInPiecesFrom, kCheckPiece); }

LogSummary ReadLog(std::span<const uint8_t> log, uint16_t recordLength, uint32_t seed, LogVisitor& visitor) {
  LogSummary summary;
  size_t imageSize = ImageSize(recordLength);
  const size_t checked = IntactPrefix(log, imageSize, recordLength, seed);
  size_t offset = 0;
  bool lastWasClosing = false;
  while (offset + imageSize <= log.size()) {
    Image image;
    bool intact = offset < checked;
    if (intact) {
      if (offset + kReadAhead * imageSize < checked) __builtin_prefetch(&log[offset + kReadAhead * imageSize]);
      image = IntactImage(&log[offset]);
    } else {
      intact = DecodeImage(&log[offset], recordLength, seed, image);
    }
    if (intact) {
      visitor.OnImage(image, offset);
      lastWasClosing = image.kind == ImageKind::kClosing;
      offset += imageSize;
      summary.intactEnd = offset;
      continue;
    }
    size_t next = Resynchronise(log, offset + 1, imageSize, recordLength, seed);
    if (next == log.size()) break;  // nothing intact follows
    visitor.OnDamage(offset, next - offset);
    summary.damaged = true;
    offset = next;
  }
  std::span<const uint8_t> tail = log.subspan(summary.intactEnd);
  if (tail.empty()) {
    // An empty log is as its Create wrote it, whole.
    summary.closedCleanly = lastWasClosing || log.empty();
  } else if (TornWrite(tail, imageSize)) {
    summary.tornEnd = true;
  } else {
    visitor.OnDamage(summary.intactEnd, tail.size());
    summary.damaged = true;
  }
  return summary;
}

}  // namespace recordmanager
