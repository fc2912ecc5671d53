// The layout of a record-manager file on disk (README.md beside this file
// describes it byte by byte).
//
//   header copy A at 0, the shared slot, header copy B at a multiple of 4096,
//   each: magic (8) | spec length (2) | reserved (2) | creation spec | CRC-32C (4)
//   then an append-only log of record images, each
//   marker (4) | kind (1) | reserved (3) | record id (4) | CRC-32C (4) | record
//
// An insert image brings a new record; ids rise with every insert, and the
// order of insert images is the file's physical order. An update image
// replaces the record of its id, a delete image removes it. A closing
// image marks where a writer closed the file before the shared slot kept
// that mark; a log that ends in one was closed cleanly. Each image's
// checksum starts from the header's and covers its first twelve bytes and
// the record, so a torn or damaged image is known as such, an image is
// only read under the header it was written with, and the marker lets a
// reader find the next good image after damage.
//
// Files of the earlier layout (magic ending in 1) have one header copy,
// images checksummed from 0 and no closing images; they are read as files
// not closed cleanly, and rewritten in this layout by their first write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace recordmanager {

constexpr uint8_t kFileMagic[8] = {'B', 'B', 'S', 'R', 'M', 'F', 0x1A, 0x02};
constexpr uint8_t kEarlierFileMagic[8] = {'B', 'B', 'S', 'R', 'M', 'F', 0x1A, 0x01};
constexpr size_t kFileHeaderFixed = 12;  // magic, spec length, reserved
constexpr size_t kFileHeaderChecksum = 4;
// Header copies stand this far apart at least: no one damaged sector of a
// disk holds a part of both.
constexpr size_t kHeaderCopyAlignment = 4096;
constexpr uint32_t kImageMarker = 0xD54D521A;
constexpr size_t kImageHeaderSize = 16;

enum class ImageKind : uint8_t { kInsert = 1, kUpdate = 2, kClosing = 3, kDelete = 4 };

constexpr size_t ImageSize(uint16_t recordLength) { return kImageHeaderSize + recordLength; }

// The size of one header copy.
constexpr size_t HeaderCopySize(size_t specLength) { return kFileHeaderFixed + specLength + kFileHeaderChecksum; }

// Where header copy B stands for a copy of `copySize` bytes, in a file
// made before the shared slot existed.
constexpr size_t SecondCopyOffset(size_t copySize) {
  return (copySize + kHeaderCopyAlignment - 1) / kHeaderCopyAlignment * kHeaderCopyAlignment;
}

// The shared slot stands right before copy B (see shared_slot.h).
constexpr size_t kSharedSlotSize = 256;

// Where header copy B stands in a file made now: past room for the slot.
constexpr size_t SlottedCopyOffset(size_t copySize) { return SecondCopyOffset(copySize + kSharedSlotSize); }

// The two header copies (with the zeros between them) of a new file
// holding `creationSpec`; the log starts right after them.
std::vector<uint8_t> EncodeFileHeader(std::span<const uint8_t> creationSpec);

struct FileHeader {
  bool earlierLayout = false;
  std::span<const uint8_t> creationSpec;
  size_t logStart = 0;
  uint32_t imageSeed = 0;  // where each image's checksum starts
  // A copy whose checksum fails, or that disagrees with the copy used.
  bool copyDamaged[2] = {false, false};
  size_t copyOffset[2] = {0, 0};
  // Where the shared slot stands; 0 in a file that has none (the earlier
  // layout, or a copy A that reaches into its place).
  size_t slotOffset = 0;
};

// Finds the creation spec in the header copies at the front of `file`;
// false when neither copy is a whole, intact header of ours.
bool DecodeFileHeader(std::span<const uint8_t> file, FileHeader& header);

// The mark of a clean Close, at the start of the shared slot: the file's
// first `soundEnd` bytes were synced, whole. `seed` is the header's checksum.
constexpr size_t kMarkSize = 32;
std::vector<uint8_t> EncodeMark(uint64_t soundEnd, uint32_t seed);
// The sound end of the intact mark at `slotOffset` of `file`; false when
// there is none (no slot, zeros, or a damaged mark).
bool DecodeMark(std::span<const uint8_t> file, size_t slotOffset, uint32_t seed, uint64_t& soundEnd);

// Writes the image of `record` into `out` (ImageSize bytes).
void EncodeImage(ImageKind kind, uint32_t recordId, std::span<const uint8_t> record, uint32_t seed, uint8_t* out);

struct Image {
  ImageKind kind;
  uint32_t recordId;
  const uint8_t* record;
};

// True when an intact image of a `recordLength`-byte record starts at `bytes`
// (which must hold ImageSize bytes).
bool DecodeImage(const uint8_t* bytes, uint16_t recordLength, uint32_t seed, Image& image);
// The image at `bytes`, which DecodeImage has found intact.
Image IntactImage(const uint8_t* bytes);

}  // namespace recordmanager
