// The forward list reader: a plain text file read once, line by line, into
// station lines, forward-name lines and separators, with the station names
// and forward names they carry.
//
// A CR ends a line and an LF right after it belongs to the line end; any
// other LF, a tab or another control character is part of the line. A
// Ctrl-Z ends the file. Of a line longer than 255 characters the rest, up to
// its CR, is skipped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "bulletins/byte_source.h"

namespace bulletins {

constexpr size_t kMaxListLineLength = 255;
constexpr uint8_t kListEndCharacter = 26;  // Ctrl-Z
constexpr size_t kListNameLength = 6;

// The current line. `kindCharacter` is the first character upper-cased; an
// empty line has none.
struct ListLine {
  uint8_t text[kMaxListLineLength];
  uint16_t length;
  bool hasKindCharacter;
  uint8_t kindCharacter;
};

// A station name or forward name: upper case, blank-filled.
using ListName = std::array<uint8_t, kListNameLength>;

// Told the errno of a failed read; fwdload stops the program there. If it
// returns, the list is taken to end at the failed read.
using ReadFailureHandler = void (*)(int error);

struct ForwardList {
  ByteSource* source;
  ReadFailureHandler onReadFailure;
  ListLine line;
  uint8_t buffer[4096];
  size_t position;
  size_t filled;
  bool sourceEnded;
  // The last line ended at a CR, so an LF that comes next belongs to its
  // line end. It is skipped when the next line is asked for, not waited for
  // after the CR: at a terminal nothing follows an Enter until the next line
  // is typed, and the line must be handled before that.
  bool lineFeedMayFollow;
  // An LF was read that no CR came before: most likely a list written with
  // Linux line ends, which this format reads as one long line.
  bool loneLineFeedSeen;
};

// Starts reading `source` from its first byte, with an empty ListLine.
void BeginForwardList(ForwardList& list, ByteSource& source, ReadFailureHandler onReadFailure);

// True when the next character is a Ctrl-Z or none is left.
bool ForwardListAtEnd(ForwardList& list);

// True at the end of the list, leaving ListLine as it was; otherwise the
// next line is in ListLine and the result is false.
bool ReadListLine(ForwardList& list);

// `text` stands at column 1 of the line, exact case; an empty text does.
bool LineBeginsWith(const ListLine& line, const char* text);

// True at the end of the list or on a separator line ("---" or "*** EOF");
// false when an ordinary line is in ListLine.
bool NextListLine(ForwardList& list);

// Reads through the separator line that ends the current block, or to the
// end of the list.
void SkipBlock(ForwardList& list);

// F, G, H, N or X in either case.
bool IsStationLine(const ListLine& line);
// "$" and at least one character after it.
bool IsForwardNameLine(const ListLine& line);

// The second word of a station line, as far as a blank or "-", at most 6
// characters; 6 blanks when the line has no second word.
ListName ParseStationName(const ListLine& line);

// The name after the "$" of a forward-name line, as far as a blank or "-",
// at most 6 characters.
ListName ParseForwardName(const ListLine& line);

}  // namespace bulletins
