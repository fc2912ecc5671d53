/*
 * Pins the byte layout of a creation spec from both sides: the encoder is held to bytes written
 * out by hand, then the decoders and ParseCreationSpec are held to what the encoder made. The
 * hand-written bytes matter because a round trip alone would pass if both directions shared one
 * mistake. CountKeys is tested apart, since it works on segment flags and takes no encoded bytes.
 */
#include "recordmanager/creation_spec.h"

#include <gtest/gtest.h>

#include <vector>

#include "recordmanager/schema.h"

namespace recordmanager {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Concatenated(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(EncodeCreationSpecTest, HeaderAndSegmentsByteForByte) {
  const KeySegment segments[] = {
      {1, 6, kKeySegmented | kKeyModifiable, 0x00},
      {0x0107, 0x0203, kKeyBinary | kKeyNull | kKeyDuplicates, 0xAB},
  };
  // Header: record length, page size, number of indexes; reserved, file
  // flags and preallocation 0. Segment: position, length, flags, reserved,
  // extended type 0, the null value at offset 11, reserved.
  const Bytes expected = Concatenated({
      {0x6E, 0x01, 0x00, 0x04, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0x01, 0x00, 0x06, 0x00, 0x12, 0x00, 0, 0, 0, 0, 0x00, 0x00, 0, 0, 0, 0},
      {0x07, 0x01, 0x03, 0x02, 0x0D, 0x00, 0, 0, 0, 0, 0x00, 0xAB, 0, 0, 0, 0},
  });
  // Numbers go low byte first: 0x016E becomes 6E 01, and 1024, which is 0x0400, becomes 00 04.
  EXPECT_EQ(EncodeCreationSpec(0x016E, 1024, 1, segments), expected);
}

TEST(EncodeCreationSpecTest, NoSegmentsIsTheHeaderAlone) {
  const Bytes expected = {4, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(EncodeCreationSpec(4, 512, 0, {}), expected);
}

TEST(DecodeCreationSpecTest, GivesBackWhatWasEncoded) {
  const KeySegment segments[] = {{0xFFFF, 0x0102, 0xFFFF, 0xFF}, {3, 6, kKeyNull, 0x20}};
  // 0x0201 keys for two segments shows that the encoder writes the count it is given and does not
  // check it against the list.
  Bytes bytes = EncodeCreationSpec(0xABCD, 0x1234, 0x0201, segments);
  CreationSpecHeader header = DecodeSpecHeader(bytes.data());
  EXPECT_EQ(header.recordLength, 0xABCD);
  EXPECT_EQ(header.pageSize, 0x1234);
  EXPECT_EQ(header.keyCount, 0x0201);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    KeySegment decoded = DecodeSpecSegment(bytes.data() + kSpecHeaderSize + i * kSpecSegmentSize);
    EXPECT_EQ(decoded.position, segments[i].position);
    EXPECT_EQ(decoded.length, segments[i].length);
    EXPECT_EQ(decoded.flags, segments[i].flags);
    EXPECT_EQ(decoded.nullValue, segments[i].nullValue);
  }
}

// What the record manager reads back from an encoded spec is what was
// written into it, so that a layout survives Create and `stat`.
TEST(DecodeCreationSpecTest, ParseCreationSpecReadsTheEncodedLayout) {
  const KeySegment segments[] = {{1, 2, kKeySegmented, 0}, {3, 6, 0, 0}, {9, 2, kKeyBinary | kKeyNull, 0xFF}};
  Bytes bytes = EncodeCreationSpec(18, 1024, 2, segments);
  Schema schema;
  ASSERT_EQ(ParseCreationSpec(bytes, schema), kSuccess);
  EXPECT_EQ(schema.description.recordLength, 18);
  EXPECT_EQ(schema.description.pageSize, 1024);
  EXPECT_EQ(schema.description.keyCount, 2);
  ASSERT_EQ(schema.description.segments.size(), 3u);
  EXPECT_EQ(schema.description.segments[2].nullValue, 0xFF);
  EXPECT_EQ(schema.description.segments[2].flags, kKeyBinary | kKeyNull);
  EXPECT_EQ(schema.creationSpec, bytes);
}

TEST(CountKeysTest, SegmentedFlagJoinsSegmentsIntoOneKey) {
  struct Case {
    std::vector<KeySegment> segments;
    bool good;
    uint16_t keys;
  };
  // A key ends at the first segment without 0x10. In the fourth case 0x10 and 0x11 both carry that
  // bit, so the first three segments are one key and the last is another. A list that ends with
  // the bit set is refused, yet the keys completed before that are still counted: 1 in the fifth
  // case, 0 in the sixth.
  const Case cases[] = {
      {{}, true, 0},
      {{{3, 6, 0, 0}}, true, 1},
      {{{1, 2, 0x10, 0}, {3, 6, 0, 0}}, true, 1},
      {{{1, 2, 0x10, 0}, {3, 6, 0x11, 0}, {9, 1, 1, 0}, {10, 4, 4, 0}}, true, 2},
      {{{1, 2, 0, 0}, {3, 6, 0x10, 0}}, false, 1},
      {{{1, 2, 0x10, 0}}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.segments.size());
    // No case expects 99, so a CountKeys that leaves its output unset fails here, for refused
    // lists too.
    uint16_t keys = 99;
    EXPECT_EQ(CountKeys(c.segments, keys), c.good);
    EXPECT_EQ(keys, c.keys);
  }
}

}  // namespace
}  // namespace recordmanager
