// What a program calling interrupt 0x7B and the resident record manager
// agree on: where the record manager's vector points, the 28-byte parameter
// block that DS:DX address, the operation codes and open modes it carries,
// the position block it points at, and the key flags of a creation spec.
// The call gate, the record manager's interrupt face and the machines that
// stand in for the PC all take these from here, so they cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace recordmanager {

// The interrupt 0x7B vector in the real-mode vector table (4 bytes a
// vector: 0x7B * 4 = 0x01EC), and what it holds while the record manager is
// resident. Every residency check compares the offset half with 0x0033.
constexpr uint16_t kVectorTableSegment = 0x0000;
constexpr uint16_t kRecordManagerVectorOffsetWord = 0x01EC;
constexpr uint16_t kRecordManagerVectorSegmentWord = kRecordManagerVectorOffsetWord + 2;
constexpr uint16_t kRecordManagerEntryOffset = 0x0033;
constexpr uint16_t kRecordManagerEntrySegment = 0x0B7B;

// The parameter block, byte for byte. Far addresses are 16:16, offset word
// first; every integer is little-endian.
#pragma pack(push, 1)
struct ParameterBlock {
  uint8_t dataBufferAddress[4];
  uint8_t dataBufferLength[2];     // in: the buffer's length; out: the record's
  uint8_t positionAreaAddress[4];  // the position block + kPositionAreaOffset
  uint8_t positionBlockAddress[4];
  uint8_t operationCode[2];
  uint8_t keyBufferAddress[4];
  uint8_t keyBufferLength;  // always kKeyBufferLengthAlways
  uint8_t keyNumberByte;    // the key number's low byte: open modes are negative
  uint8_t statusAddress[4];
  uint8_t interfaceId[2];  // kInterfaceId, or the request is refused
};
#pragma pack(pop)
static_assert(sizeof(ParameterBlock) == 28);
static_assert(offsetof(ParameterBlock, dataBufferAddress) == 0);
static_assert(offsetof(ParameterBlock, dataBufferLength) == 4);
static_assert(offsetof(ParameterBlock, positionAreaAddress) == 6);
static_assert(offsetof(ParameterBlock, positionBlockAddress) == 10);
static_assert(offsetof(ParameterBlock, operationCode) == 14);
static_assert(offsetof(ParameterBlock, keyBufferAddress) == 16);
static_assert(offsetof(ParameterBlock, keyBufferLength) == 20);
static_assert(offsetof(ParameterBlock, keyNumberByte) == 21);
static_assert(offsetof(ParameterBlock, statusAddress) == 22);
static_assert(offsetof(ParameterBlock, interfaceId) == 26);

constexpr uint16_t kInterfaceId = 0x6176;
constexpr uint8_t kKeyBufferLengthAlways = 255;

// The caller's position block: the record manager keeps what it needs to
// know about an open file in it; the block's second address points into it.
constexpr size_t kPositionBlockSize = 128;
constexpr uint16_t kPositionAreaOffset = 38;
using PositionBlock = std::array<uint8_t, kPositionBlockSize>;

// Operation codes.
constexpr int16_t kOpOpen = 0;
constexpr int16_t kOpClose = 1;
constexpr int16_t kOpInsert = 2;
constexpr int16_t kOpUpdate = 3;
constexpr int16_t kOpGetEqual = 5;
constexpr int16_t kOpGetNext = 6;
constexpr int16_t kOpGetFirst = 12;
constexpr int16_t kOpCreate = 14;
constexpr int16_t kOpStepNext = 24;

// Open modes, carried as the key number of an Open.
constexpr int16_t kOpenNormal = 0;
constexpr int16_t kOpenAccelerated = -1;
constexpr int16_t kOpenReadOnly = -2;

// Key flags of a creation spec's segment.
constexpr uint16_t kKeyDuplicates = 0x0001;
constexpr uint16_t kKeyModifiable = 0x0002;
constexpr uint16_t kKeyBinary = 0x0004;
constexpr uint16_t kKeyNull = 0x0008;
constexpr uint16_t kKeySegmented = 0x0010;

}  // namespace recordmanager
