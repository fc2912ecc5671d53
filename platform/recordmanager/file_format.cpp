/*
 * Turns file headers and record images into bytes and back. Encoding fills in the checksum last,
 * over bytes already in place; decoding accepts nothing until marker or magic, fixed fields and
 * checksum all agree. Decoded results point into the caller's buffer instead of copying, so that
 * buffer must outlive them.
 */
#include "platform/recordmanager/file_format.h"

#include <cstring>

#include "platform/recordmanager/crc32c.h"
#include "platform/recordmanager/little_endian.h"

namespace recordmanager {
namespace {

// Bytes 12 to 15 are skipped because they hold the checksum itself; the second call continues the
// first one's running value.
uint32_t ImageChecksum(const uint8_t* image, uint16_t recordLength) {
  uint32_t crc = Crc32c(0, image, 12);
  return Crc32c(crc, image + kImageHeaderSize, recordLength);
}

}  // namespace

std::vector<uint8_t> EncodeFileHeader(std::span<const uint8_t> creationSpec) {
  // The zero fill also sets the reserved bytes 10 and 11, which DecodeFileHeader insists are zero.
  std::vector<uint8_t> header(FileHeaderSize(creationSpec.size()), 0);
  std::memcpy(header.data(), kFileMagic, sizeof kFileMagic);
  StoreWordAt(&header[8], static_cast<uint16_t>(creationSpec.size()));
  std::memcpy(&header[kFileHeaderFixed], creationSpec.data(), creationSpec.size());
  size_t body = kFileHeaderFixed + creationSpec.size();
  StoreLongAt(&header[body], Crc32c(0, header.data(), body));
  return header;
}

bool DecodeFileHeader(std::span<const uint8_t> file, std::span<const uint8_t>& creationSpec, size_t& headerSize) {
  if (file.size() < kFileHeaderFixed + kFileHeaderChecksum) return false;
  if (std::memcmp(file.data(), kFileMagic, sizeof kFileMagic) != 0) return false;
  size_t specLength = LoadWordAt(&file[8]);
  if (LoadWordAt(&file[10]) != 0) return false;
  size_t body = kFileHeaderFixed + specLength;
  // The spec length comes from the file and is not yet verified, so it is bounded here before the
  // checksum reads that far. A 50-byte spec needs 12 + 50 + 4 = 66 bytes.
  if (file.size() < body + kFileHeaderChecksum) return false;
  if (LoadLongAt(&file[body]) != Crc32c(0, file.data(), body)) return false;
  creationSpec = file.subspan(kFileHeaderFixed, specLength);
  headerSize = body + kFileHeaderChecksum;
  return true;
}

void EncodeImage(ImageKind kind, uint32_t recordId, std::span<const uint8_t> record, uint8_t* out) {
  StoreLongAt(out, kImageMarker);
  out[4] = static_cast<uint8_t>(kind);
  out[5] = out[6] = out[7] = 0;
  StoreLongAt(out + 8, recordId);
  std::memcpy(out + kImageHeaderSize, record.data(), record.size());
  // Must come after the other fields and the record are written, since it reads them back from the
  // output.
  StoreLongAt(out + 12, ImageChecksum(out, static_cast<uint16_t>(record.size())));
}

// On false the output image is left as it was, so a caller can try the next offset with the same
// variable.
bool DecodeImage(const uint8_t* bytes, uint16_t recordLength, Image& image) {
  if (LoadLongAt(bytes) != kImageMarker) return false;
  uint8_t kind = bytes[4];
  if (kind != static_cast<uint8_t>(ImageKind::kInsert) && kind != static_cast<uint8_t>(ImageKind::kUpdate)) {
    return false;
  }
  if (bytes[5] != 0 || bytes[6] != 0 || bytes[7] != 0) return false;
  if (LoadLongAt(bytes + 12) != ImageChecksum(bytes, recordLength)) return false;
  image = Image{static_cast<ImageKind>(kind), LoadLongAt(bytes + 8), bytes + kImageHeaderSize};
  return true;
}

}  // namespace recordmanager
