/* The mail index record as the peers see it: where its keys stand, for
   the 65,535-record mail index (key 0 the 16-bit message number) and for
   the growth files (key 0 a 32-bit number at LongD, so that ten million
   records can each have their own). Both layouts have the same eight keys
   otherwise. */
#ifndef BENCH_PEERS_MAIL_RECORD_H
#define BENCH_PEERS_MAIL_RECORD_H

#include <stddef.h>
#include <stdint.h>

enum {
  kMailRecordLength = 275,
  kMsgIdOffset = 2,
  kMsgIdLength = 12,
  kCodeAOffset = 14,
  kCodeBOffset = 15,
  kNameAOffset = 18,
  kNameBOffset = 24,
  kNameCOffset = 30,
  kNameDOffset = 36,
  kNameLength = 6,
  kWordBOffset = 42,
  kLongDOffset = 134,
  kWordDOffset = 138
};

typedef enum { kMailLayout, kWideLayout } KeyLayout;

/* Key 0's value as an unsigned number. */
uint32_t KeyZero(const uint8_t* record, KeyLayout layout);
/* Key 0's value as bytes that sort in its order (big-endian); returns the width. */
size_t KeyZeroBytes(const uint8_t* record, KeyLayout layout, uint8_t* out);
uint16_t WordB(const uint8_t* record);
/* Key 1 leaves out records whose MsgId is all blanks. */
int MsgIdIsNull(const uint8_t* record);
/* Key 4 leaves out records whose NameD is blank and whose WordB is 0. */
int NameDKeyIsNull(const uint8_t* record);
/* The header record that mailfix builds when none came across. */
void BuildHeaderRecord(uint8_t* record, uint16_t nextNumber);

#endif
