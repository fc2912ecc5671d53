/*
 * Splits a byte source into lines and picks names out of them. Reading passes through PeekByte,
 * which looks at the next buffered byte and calls Refill once the buffer is used up; its callers
 * advance the position themselves. ReadListLine builds the current line, NextListLine and
 * SkipBlock walk blocks on top of it, and the line tests and name parsers look only at a finished
 * ListLine. BeginForwardList must run first, since it sets the state the reading functions share.
 */
#include "bulletins/forward_list.h"

#include <cstring>

namespace bulletins {

namespace {

constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kBlank = ' ';
constexpr uint8_t kHyphen = '-';

uint8_t UpperCase(uint8_t character) {
  if (character >= 'a' && character <= 'z') return static_cast<uint8_t>(character - 'a' + 'A');
  return character;
}

bool Refill(ForwardList& list) {
  // Once ended, the source is not read again; position stays equal to filled, so PeekByte keeps
  // failing.
  if (list.sourceEnded) return false;
  size_t count = 0;
  int error = list.source->Read(list.buffer, count);
  if (error != 0) {
    list.sourceEnded = true;
    if (list.onReadFailure != nullptr) list.onReadFailure(error);
    return false;
  }
  if (count == 0) {
    list.sourceEnded = true;
    return false;
  }
  list.position = 0;
  list.filled = count;
  return true;
}

bool PeekByte(ForwardList& list, uint8_t& byte) {
  if (list.position == list.filled && !Refill(list)) return false;
  byte = list.buffer[list.position];
  return true;
}

void SkipLineFeedOfLastLineEnd(ForwardList& list) {
  if (!list.lineFeedMayFollow) return;
  // Cleared before the look ahead, so at most one LF goes with a CR: after A, CR, LF, LF, B the
  // next line is LF and B.
  list.lineFeedMayFollow = false;
  uint8_t byte = 0;
  if (PeekByte(list, byte) && byte == kLineFeed) ++list.position;
}

void SetKindCharacter(ListLine& line) {
  line.hasKindCharacter = line.length > 0;
  line.kindCharacter = line.hasKindCharacter ? UpperCase(line.text[0]) : 0;
}

// Up to 6 characters from `column` (0-based) on, upper-cased, ending before
// a blank or "-" or at the end of the line; blanks after them.
ListName TakeName(const ListLine& line, size_t column) {
  ListName name;
  name.fill(kBlank);
  for (size_t taken = 0; taken < kListNameLength && column < line.length; ++taken, ++column) {
    uint8_t character = line.text[column];
    if (character == kBlank || character == kHyphen) break;
    name[taken] = UpperCase(character);
  }
  return name;
}

}  // namespace

void BeginForwardList(ForwardList& list, ByteSource& source, ReadFailureHandler onReadFailure) {
  list.source = &source;
  list.onReadFailure = onReadFailure;
  list.line.length = 0;
  list.line.hasKindCharacter = false;
  list.line.kindCharacter = 0;
  list.position = 0;
  list.filled = 0;
  list.sourceEnded = false;
  list.lineFeedMayFollow = false;
  list.loneLineFeedSeen = false;
}

bool ForwardListAtEnd(ForwardList& list) {
  // Comes first, or a Ctrl-Z behind a CR LF would be hidden by the LF.
  SkipLineFeedOfLastLineEnd(list);
  uint8_t byte = 0;
  return !PeekByte(list, byte) || byte == kListEndCharacter;
}

bool ReadListLine(ForwardList& list) {
  if (ForwardListAtEnd(list)) return true;
  ListLine& line = list.line;
  line.length = 0;
  uint8_t byte = 0;
  // A Ctrl-Z is left unread, so that the list stays at its end after it.
  while (PeekByte(list, byte) && byte != kListEndCharacter) {
    ++list.position;
    if (byte == kCarriageReturn) {
      list.lineFeedMayFollow = true;
      break;
    }
    // An LF right after a CR was already skipped by ForwardListAtEnd, so one met here stands
    // alone, even in the dropped part of a long line.
    if (byte == kLineFeed) list.loneLineFeedSeen = true;
    if (line.length < kMaxListLineLength) line.text[line.length++] = byte;
  }
  SetKindCharacter(line);
  return false;
}

bool LineBeginsWith(const ListLine& line, const char* text) {
  size_t length = std::strlen(text);
  // The length test comes first so that memcmp does not see characters left from a longer line.
  return length <= line.length && std::memcmp(line.text, text, length) == 0;
}

bool NextListLine(ForwardList& list) {
  if (ReadListLine(list)) return true;
  return LineBeginsWith(list.line, "*** EOF") || LineBeginsWith(list.line, "---");
}

void SkipBlock(ForwardList& list) {
  while (!NextListLine(list)) {
  }
}

bool IsStationLine(const ListLine& line) {
  if (!line.hasKindCharacter) return false;
  // Counting 5 leaves out the literal's closing NUL, so a line that begins with a NUL byte is no
  // station line.
  return std::memchr("FGHNX", line.kindCharacter, 5) != nullptr;
}

bool IsForwardNameLine(const ListLine& line) {
  return line.hasKindCharacter && line.kindCharacter == '$' && line.length >= 2;
}

ListName ParseStationName(const ListLine& line) {
  size_t column = 0;
  while (column < line.length && line.text[column] != kBlank) ++column;
  while (column < line.length && line.text[column] == kBlank) ++column;
  // For "F  STNA-5" column is 3 here, and TakeName stops at the hyphen with STNA.
  return TakeName(line, column);
}

ListName ParseForwardName(const ListLine& line) { return TakeName(line, 1); }

}  // namespace bulletins
