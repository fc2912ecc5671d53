// The layout of a record-manager file on disk.
//
//   header: magic (8) | spec length (2) | reserved (2) | creation spec | CRC-32C (4)
//   then an append-only log of record images, each
//   marker (4) | kind (1) | reserved (3) | record id (4) | CRC-32C (4) | record
//
// An insert image brings a new record; ids rise with every insert, and the
// order of insert images is the file's physical order. An update image
// replaces the record of its id in place. Each image's checksum covers its
// first twelve bytes and the record, so a torn or damaged image is known as
// such, and the marker lets a reader find the next good image after damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace recordmanager {

constexpr uint8_t kFileMagic[8] = {'B', 'B', 'S', 'R', 'M', 'F', 0x1A, 0x01};
constexpr size_t kFileHeaderFixed = 12;  // magic, spec length, reserved
constexpr size_t kFileHeaderChecksum = 4;
constexpr uint32_t kImageMarker = 0xD54D521A;
constexpr size_t kImageHeaderSize = 16;

enum class ImageKind : uint8_t { kInsert = 1, kUpdate = 2 };

inline size_t ImageSize(uint16_t recordLength) { return kImageHeaderSize + recordLength; }

inline size_t FileHeaderSize(size_t specLength) { return kFileHeaderFixed + specLength + kFileHeaderChecksum; }

// The header of a new file holding `creationSpec`.
std::vector<uint8_t> EncodeFileHeader(std::span<const uint8_t> creationSpec);

// Finds the creation spec in the header at the front of `file`; false when
// the bytes are not a whole, intact header of ours.
bool DecodeFileHeader(std::span<const uint8_t> file, std::span<const uint8_t>& creationSpec, size_t& headerSize);

// Writes the image of `record` into `out` (ImageSize bytes).
void EncodeImage(ImageKind kind, uint32_t recordId, std::span<const uint8_t> record, uint8_t* out);

struct Image {
  ImageKind kind;
  uint32_t recordId;
  const uint8_t* record;
};

// True when an intact image of a `recordLength`-byte record starts at `bytes`
// (which must hold ImageSize bytes).
bool DecodeImage(const uint8_t* bytes, uint16_t recordLength, Image& image);

}  // namespace recordmanager
