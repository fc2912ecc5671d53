/*
 * Encodes and checks the parts of a record file: two copies of the header, the mark in the slot
 * before the second copy, and the images of the log. The checksum of the header copy in use seeds
 * the checksums of mark and images, which ties them to that copy. Decoding therefore settles the
 * header first, and its imageSeed, slotOffset and logStart are what the mark and the log are then
 * read with.
 */
#include "recordmanager/file_format.h"

#include <cstring>

#include "recordmanager/crc32c.h"
#include "recordmanager/little_endian.h"

namespace recordmanager {
namespace {

// Covers the first 12 bytes and the record, and skips the checksum field between them, which
// cannot cover itself.
uint32_t ImageChecksum(const uint8_t* image, uint16_t recordLength, uint32_t seed) {
  uint32_t crc = Crc32c(seed, image, 12);
  return Crc32c(crc, image + kImageHeaderSize, recordLength);
}

// One header copy at `offset` with the given magic; `size` gets its length.
bool DecodeCopy(std::span<const uint8_t> file, size_t offset, const uint8_t* magic, size_t& size) {
  // The offset is compared first so that the unsigned subtraction cannot wrap.
  if (offset > file.size() || file.size() - offset < kFileHeaderFixed + kFileHeaderChecksum) return false;
  const uint8_t* copy = file.data() + offset;
  if (std::memcmp(copy, magic, sizeof kFileMagic) != 0) return false;
  size_t specLength = LoadWordAt(copy + 8);
  if (LoadWordAt(copy + 10) != 0) return false;
  size_t body = kFileHeaderFixed + specLength;
  // The length word is not yet verified here, so it must fit the file before the checksum is read
  // through it.
  if (file.size() - offset < body + kFileHeaderChecksum) return false;
  if (LoadLongAt(copy + body) != Crc32c(0, copy, body)) return false;
  size = body + kFileHeaderChecksum;
  return true;
}

// Bounds are checked for b only: a and its length must already be known to lie in the file, as
// with copy A at 0 after DecodeCopy.
bool SameBytes(std::span<const uint8_t> file, size_t a, size_t b, size_t length) {
  return b <= file.size() && file.size() - b >= length && std::memcmp(&file[a], &file[b], length) == 0;
}

// The spec is a view into the file's bytes, not a copy, so the header must not outlive them.
void UseCopy(std::span<const uint8_t> file, size_t offset, size_t size, FileHeader& header) {
  header.creationSpec = file.subspan(offset + kFileHeaderFixed, size - kFileHeaderFixed - kFileHeaderChecksum);
  header.imageSeed = LoadLongAt(&file[offset + size - kFileHeaderChecksum]);
}

// Copy A is lost: copy B stands at a multiple of the alignment that fits
// its own size, since both copies are the same size.
bool FindSecondCopy(std::span<const uint8_t> file, size_t& offset, size_t& size) {
  constexpr size_t kLargestCopy = HeaderCopySize(0xFFFF);
  for (size_t at = kHeaderCopyAlignment; at <= SecondCopyOffset(kLargestCopy) && at < file.size();
       at += kHeaderCopyAlignment) {
    // A header-like run of bytes elsewhere is passed over, because its own size must lead back to
    // the offset where it was found.
    if (DecodeCopy(file, at, kFileMagic, size) && (SecondCopyOffset(size) == at || SlottedCopyOffset(size) == at)) {
      offset = at;
      return true;
    }
  }
  return false;
}

// Both copies are intact but say different things, so one was rewritten:
// the copy the log's first image was written under is the file's own.
bool LogFollowsCopy(std::span<const uint8_t> file, size_t offset, size_t size, size_t logStart) {
  if (size < kFileHeaderFixed + 2 + kFileHeaderChecksum) return false;
  // The record length is the first word of the creation spec, hence the two bytes asked for above.
  // An empty or cut log gives false, which means no evidence rather than a mismatch.
  uint16_t recordLength = LoadWordAt(&file[offset + kFileHeaderFixed]);
  if (logStart > file.size() || file.size() - logStart < ImageSize(recordLength)) return false;
  Image image;
  return DecodeImage(&file[logStart], recordLength, LoadLongAt(&file[offset + size - kFileHeaderChecksum]), image);
}

// Where copy B of an intact copy A of `size` bytes stands: past room for
// the slot in files made since it exists, right at the next boundary in
// older ones. Where the two differ, the one holding A's bytes (or, with B
// damaged, the one the log's first image follows) is the file's.
size_t FindCopyB(std::span<const uint8_t> file, size_t size) {
  const size_t slotted = SlottedCopyOffset(size);
  const size_t older = SecondCopyOffset(size);
  if (slotted == older || SameBytes(file, 0, slotted, size)) return slotted;
  if (SameBytes(file, 0, older, size)) return older;
  return LogFollowsCopy(file, 0, size, older + size) ? older : slotted;
}

// An offset of 0 stands for a file without room for the slot, and DecodeMark refuses it.
void NoteSlot(FileHeader& header, size_t copySize) {
  const size_t second = header.copyOffset[1];
  header.slotOffset = second >= copySize + kSharedSlotSize ? second - kSharedSlotSize : 0;
}

}  // namespace

std::vector<uint8_t> EncodeFileHeader(std::span<const uint8_t> creationSpec) {
  size_t copySize = HeaderCopySize(creationSpec.size());
  size_t second = SlottedCopyOffset(copySize);
  std::vector<uint8_t> header(second + copySize, 0);
  std::memcpy(header.data(), kFileMagic, sizeof kFileMagic);
  StoreWordAt(&header[8], static_cast<uint16_t>(creationSpec.size()));
  std::memcpy(&header[kFileHeaderFixed], creationSpec.data(), creationSpec.size());
  size_t body = kFileHeaderFixed + creationSpec.size();
  StoreLongAt(&header[body], Crc32c(0, header.data(), body));
  // The gap between the copies stays zero except for the mark, and the log starts right behind the
  // second copy.
  std::memcpy(&header[second], header.data(), copySize);
  // As Create writes it, the file is whole: its mark says so.
  std::vector<uint8_t> mark = EncodeMark(header.size(), Crc32c(0, header.data(), body));
  std::memcpy(&header[second - kSharedSlotSize], mark.data(), mark.size());
  return header;
}

bool DecodeFileHeader(std::span<const uint8_t> file, FileHeader& header) {
  header = FileHeader();
  size_t size = 0;
  // The earlier layout has a single copy, its log follows at once, and its images are checksummed
  // with seed 0.
  if (DecodeCopy(file, 0, kEarlierFileMagic, size)) {
    header.earlierLayout = true;
    UseCopy(file, 0, size, header);
    header.imageSeed = 0;
    header.logStart = size;
    return true;
  }
  if (DecodeCopy(file, 0, kFileMagic, size)) {
    size_t second = FindCopyB(file, size);
    header.copyOffset[1] = second;
    NoteSlot(header, size);
    UseCopy(file, 0, size, header);
    header.copyDamaged[1] = !SameBytes(file, 0, second, size);
    header.logStart = second + size;
    // Copy A wins a disagreement unless the first image verifies under B and not under A. With an
    // empty log neither verifies, so A stays in use and B is reported damaged.
    size_t secondSize = 0;
    if (header.copyDamaged[1] && DecodeCopy(file, second, kFileMagic, secondSize) && secondSize == size &&
        !LogFollowsCopy(file, 0, size, header.logStart) && LogFollowsCopy(file, second, size, header.logStart)) {
      UseCopy(file, second, size, header);
      header.copyDamaged[0] = true;
      header.copyDamaged[1] = false;
    }
    return true;
  }
  size_t second = 0;
  // Nothing can be read without one intact copy, since record length and seed both come from it.
  if (!FindSecondCopy(file, second, size)) return false;
  header.copyDamaged[0] = true;
  header.copyOffset[1] = second;
  NoteSlot(header, size);
  UseCopy(file, second, size, header);
  header.logStart = second + size;
  return true;
}

namespace {

constexpr uint8_t kMarkMagic[8] = {'B', 'B', 'S', 'R', 'M', 'C', 0x1A, 0x01};
constexpr size_t kMarkChecksumAt = 28;

}  // namespace

// The end is stored low half first: 0x100000200 puts 0x200 at byte 8 and 1 at byte 12. The
// checksum also covers the zero bytes up to its own place.
std::vector<uint8_t> EncodeMark(uint64_t soundEnd, uint32_t seed) {
  std::vector<uint8_t> mark(kMarkSize, 0);
  std::memcpy(mark.data(), kMarkMagic, sizeof kMarkMagic);
  StoreLongAt(&mark[8], static_cast<uint32_t>(soundEnd));
  StoreLongAt(&mark[12], static_cast<uint32_t>(soundEnd >> 32));
  StoreLongAt(&mark[kMarkChecksumAt], Crc32c(seed, mark.data(), kMarkChecksumAt));
  return mark;
}

bool DecodeMark(std::span<const uint8_t> file, size_t slotOffset, uint32_t seed, uint64_t& soundEnd) {
  if (slotOffset == 0 || slotOffset > file.size() || file.size() - slotOffset < kMarkSize) return false;
  const uint8_t* mark = &file[slotOffset];
  if (std::memcmp(mark, kMarkMagic, sizeof kMarkMagic) != 0) return false;
  if (LoadLongAt(mark + kMarkChecksumAt) != Crc32c(seed, mark, kMarkChecksumAt)) return false;
  // Widened before the shift, as shifting a 32-bit value by 32 is undefined. soundEnd is left
  // untouched when a check above fails.
  soundEnd = LoadLongAt(mark + 8) | uint64_t{LoadLongAt(mark + 12)} << 32;
  return true;
}

// The caller provides room at out for the image header and the whole record.
void EncodeImage(ImageKind kind, uint32_t recordId, std::span<const uint8_t> record, uint32_t seed, uint8_t* out) {
  StoreLongAt(out, kImageMarker);
  out[4] = static_cast<uint8_t>(kind);
  out[5] = out[6] = out[7] = 0;
  StoreLongAt(out + 8, recordId);
  std::memcpy(out + kImageHeaderSize, record.data(), record.size());
  // Must come last, because it covers the marker, kind, id and record stored above.
  StoreLongAt(out + 12, ImageChecksum(out, static_cast<uint16_t>(record.size()), seed));
}

// Reads the header and recordLength bytes without a bounds check, so callers make sure that a
// whole image is there. The cheap field checks come first and spare most wrong positions the
// checksum.
bool DecodeImage(const uint8_t* bytes, uint16_t recordLength, uint32_t seed, Image& image) {
  if (LoadLongAt(bytes) != kImageMarker) return false;
  uint8_t kind = bytes[4];
  if (kind < static_cast<uint8_t>(ImageKind::kInsert) || kind > static_cast<uint8_t>(ImageKind::kDelete)) {
    return false;
  }
  if (bytes[5] != 0 || bytes[6] != 0 || bytes[7] != 0) return false;
  if (LoadLongAt(bytes + 12) != ImageChecksum(bytes, recordLength, seed)) return false;
  image = IntactImage(bytes);
  return true;
}

// Checks nothing, so it is for bytes already verified. The record pointer leads into those bytes
// and lasts only as long as they do.
Image IntactImage(const uint8_t* bytes) {
  return Image{static_cast<ImageKind>(bytes[4]), LoadLongAt(bytes + 8), bytes + kImageHeaderSize};
}

}  // namespace recordmanager
