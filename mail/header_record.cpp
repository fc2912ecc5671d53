/*
 * Works out the next message number and fills in the header record that stores it.
 */
#include "mail/header_record.h"

#include <cstring>

#include "utility/record_fields.h"

namespace mail {

using namespace utility;

uint16_t NextMsgNumberAfter(uint16_t highestMsgNumber) {
  if (highestMsgNumber == UINT16_MAX) return 1;
  return static_cast<uint16_t>(highestMsgNumber + 1);
}

void BuildHeaderRecord(MailIndexRecord& record, uint16_t nextMsgNumber) {
  static const char kTitle[] = "Header Record";
  StoreWord(record.MsgNumber, 0);
  // Blank MsgId and NameD, with WordB 0, keep the header out of null keys 1 and 4.
  FillBlanks(record.MsgId);
  FillBlanks(record.CodeA);
  StoreCharacters(record.CodeB, "H");
  StoreWord(record.WordA, 0);
  StoreCharacters(record.NameA, " HDR");
  FillBlanks(record.NameB);
  FillBlanks(record.NameC);
  FillBlanks(record.NameD);
  StoreWord(record.WordB, 0);
  FillBlanks(record.TextA);
  FillBlanks(record.TextB);
  FillBlanks(record.NameE);
  StoreWord(record.WordC, 0);
  FillBlanks(record.NameF);
  StoreLong(record.LongA, 0);
  StoreLong(record.LongB, 0);
  StoreLong(record.LongC, 0);
  StoreLong(record.LongD, 0);
  StoreWord(record.WordD, nextMsgNumber);
  // The size less 1 leaves out the terminating zero, so the length byte becomes 13.
  StoreText(record.Title, reinterpret_cast<const uint8_t*>(kTitle), sizeof kTitle - 1);
  // Length 0 makes an empty text: only StringA's length byte is written.
  StoreText(record.StringA, record.StringA + 1, 0);
  std::memset(record.SetA, 0, sizeof record.SetA);
}

}  // namespace mail
