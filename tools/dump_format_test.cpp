/*
 * Compares the dump text with complete expected lines, so spacing and padding are checked along
 * with the values. Single rows are tested first, then whole records, then the header's wording.
 */
#include "tools/dump_format.h"

#include <gtest/gtest.h>

#include <string>

namespace rmutil {
namespace {

using namespace std::string_literals;

// The result only views `text`, which must outlive it; a temporary lasts just to the end of the
// full expression that uses it.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(DumpFormatTest, RowsOfSixteenWithCharacters) {
  struct Case {
    size_t offset;
    std::string bytes;
    const char* row;
  };
  // Eight and nine bytes fall on either side of the gap in the middle. The last row probes the
  // printable range: 7E and 20 show as themselves, while 7F and 1F just outside it become dots.
  // The s suffix keeps the zero byte in the first row from ending the string.
  const Case cases[] = {
      {0, "HELLO WORLD\0\x01\x02\x03\x04"s,
       "0000  48 45 4C 4C 4F 20 57 4F  52 4C 44 00 01 02 03 04  |HELLO WORLD.....|\n"},
      {0x10, "\x05\x06"s, "0010  05 06                                             |..|\n"},
      {0x20, "ABCDEFGH"s, "0020  41 42 43 44 45 46 47 48                           |ABCDEFGH|\n"},
      {0x30, "ABCDEFGHI"s, "0030  41 42 43 44 45 46 47 48  49                       |ABCDEFGHI|\n"},
      {0xFFF0, "~\x7f\x1f\xff\x80 "s, "FFF0  7E 7F 1F FF 80 20                                 |~.... |\n"},
  };
  for (const Case& c : cases) {
    std::string text;
    AppendDumpRow(text, c.offset, Bytes(c.bytes));
    EXPECT_EQ(text, c.row);
  }
}

TEST(DumpFormatTest, RecordIsItsHeaderAndItsRows) {
  // 33 is two full rows and one byte, and the line feed there must appear as a dot and not break
  // the line.
  std::string record(33, 'a');
  record[32] = '\n';
  std::string text;
  AppendDumpRecord(text, 7, Bytes(record));
  EXPECT_EQ(text,
            "record 7: 33 bytes\n"
            "0000  61 61 61 61 61 61 61 61  61 61 61 61 61 61 61 61  |aaaaaaaaaaaaaaaa|\n"
            "0010  61 61 61 61 61 61 61 61  61 61 61 61 61 61 61 61  |aaaaaaaaaaaaaaaa|\n"
            "0020  0A                                                |.|\n");
}

// A length that divides evenly must not add an empty second row.
TEST(DumpFormatTest, ExactlySixteenBytesIsOneRow) {
  std::string text;
  AppendDumpRecord(text, 1, Bytes(std::string(16, 'Q')));
  EXPECT_EQ(text,
            "record 1: 16 bytes\n"
            "0000  51 51 51 51 51 51 51 51  51 51 51 51 51 51 51 51  |QQQQQQQQQQQQQQQQ|\n");
}

TEST(DumpFormatTest, HeaderSaysByteForOne) {
  std::string text;
  AppendDumpHeader(text, 12, 1);
  AppendDumpHeader(text, 13, 0);
  EXPECT_EQ(text, "record 12: 1 byte\nrecord 13: 0 bytes\n");
}

}  // namespace
}  // namespace rmutil
