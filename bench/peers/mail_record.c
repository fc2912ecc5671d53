/*
 * Reads key fields out of a raw mail record and builds a header record from scratch. Numbers
 * inside a record are little-endian, and KeyZeroBytes turns key 0 around so that a bytewise
 * comparison sorts it as a number. No function here gets the record's length, so the caller must
 * pass a whole record.
 */
#include "mail_record.h"

#include <string.h>

static uint16_t Little16(const uint8_t* at) { return (uint16_t)(at[0] | at[1] << 8); }

static uint32_t Little32(const uint8_t* at) {
  return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

uint32_t KeyZero(const uint8_t* record, KeyLayout layout) {
  return layout == kMailLayout ? Little16(record) : Little32(record + kLongDOffset);
}

size_t KeyZeroBytes(const uint8_t* record, KeyLayout layout, uint8_t* out) {
  uint32_t value = KeyZero(record, layout);
  size_t width = layout == kMailLayout ? 2 : 4;
  /* Highest byte first: 0x1234 with width 2 shifts by 8, then by 0, and gives 12 34. */
  for (size_t i = 0; i < width; i++) out[i] = (uint8_t)(value >> (8 * (width - 1 - i)));
  return width;
}

uint16_t WordB(const uint8_t* record) { return Little16(record + kWordBOffset); }

static int AllBlanks(const uint8_t* at, size_t length) {
  for (size_t i = 0; i < length; i++)
    if (at[i] != ' ') return 0;
  return 1;
}

int MsgIdIsNull(const uint8_t* record) { return AllBlanks(record + kMsgIdOffset, kMsgIdLength); }

int NameDKeyIsNull(const uint8_t* record) {
  return AllBlanks(record + kNameDOffset, kNameLength) && WordB(record) == 0;
}

static void PutText(uint8_t* at, const char* text, size_t width) {
  size_t length = strlen(text);
  memset(at, ' ', width);
  memcpy(at, text, length < width ? length : width);
}

void BuildHeaderRecord(uint8_t* record, uint16_t nextNumber) {
  /* The zeros that stay at offset 0 give the header number 0 in the mail layout. */
  memset(record, 0, kMailRecordLength);
  /* Blanks, not zeros, make MsgIdIsNull true and keep the header out of key 1. */
  PutText(record + kMsgIdOffset, "", kMsgIdLength);
  record[kCodeAOffset] = ' ';
  record[kCodeBOffset] = 'H';
  PutText(record + kNameAOffset, " HDR", kNameLength);
  PutText(record + kNameBOffset, "", kNameLength);
  PutText(record + kNameCOffset, "", kNameLength);
  PutText(record + kNameDOffset, "", kNameLength);
  PutText(record + 44, "", 64);
  PutText(record + 108, "", kNameLength);
  PutText(record + 116, "", kNameLength);
  record[kWordDOffset] = (uint8_t)nextNumber;
  record[kWordDOffset + 1] = (uint8_t)(nextNumber >> 8);
  record[140] = 13;
  memcpy(record + 141, "Header Record", 13);
}
