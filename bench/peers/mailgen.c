/* Writes COUNT mail records in the unload format for the growth cases:
   the mail index's record with the same kinds of field values as the
   65,535-record index, but key 0's number (LongD) runs from 1 to COUNT,
   so that ten million records each have their own, and the records come
   in a shuffled order. The same COUNT always gives the same bytes.

     mailgen COUNT UNLOAD */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "mail_record.h"
#include "unload_file.h"

enum { kUserPool = 3000, kBoardPool = 40, kStations = 99 };

/* Holds everything the generator remembers. Each draw advances it, so adding, dropping or
   reordering a draw changes the records that follow. */
static uint64_t state;

/* splitmix64: small, fast and the same on every machine. */
static uint64_t NextRandom(void) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

static uint32_t Below(uint32_t limit) { return (uint32_t)(NextRandom() % limit); }

static void PutText(uint8_t* at, const char* text, size_t width) {
  size_t length = strlen(text);
  memset(at, ' ', width);
  memcpy(at, text, length < width ? length : width);
}

static void PutLittle(uint8_t* at, uint32_t value, int width) {
  for (int i = 0; i < width; i++) at[i] = (uint8_t)(value >> (8 * i));
}

/* Makes three to six capital letters and a closing zero, at most 7 of the 8 bytes in a pool entry.
   Nothing keeps two entries from being equal. */
static void MakeName(char* name) {
  int length = 3 + (int)Below(4);
  for (int i = 0; i < length; i++) name[i] = (char)('A' + Below(26));
  name[length] = 0;
}

static const char* const kWords[] = {"MEETING", "CLUB",   "SWAP",    "SALE",  "RADIO",   "ANTENNA", "REPAIR",
                                     "WEEKEND", "NOTICE", "BOARD",   "RULES", "HELP",    "WANTED",  "FOUND",
                                     "LOST",    "REPORT", "WEATHER", "NET",   "CONTEST", "FIELD",   "BULLETIN",
                                     "UPDATE",  "MODEM",  "PACKET",  "NODE",  "STATION", "LINK",    "SCHEDULE"};

static void MakeRecord(uint8_t* record, uint32_t number, char users[][8], char boards[][8]) {
  memset(record, 0, kMailRecordLength);
  char text[96];
  unsigned station = 1 + Below(kStations);
  int bulletin = Below(10) < 6;
  /* Keeps only the low 16 bits: number 65537 is stored as 1 here, while LongD below holds it
     whole. */
  PutLittle(record, number & 0xFFFF, 2);
  /* About 15 in 100 records get a blank MsgId, which key 1 leaves out. */
  if (Below(100) < 15) {
    PutText(record + kMsgIdOffset, "", kMsgIdLength);
  } else {
    /* Six hex digits, @STN and two station digits fill the 12 bytes exactly. Since each number
       occurs once, no two of these MsgIds are equal. */
    snprintf(text, sizeof text, "%06X@STN%02u", number, station);
    PutText(record + kMsgIdOffset, text, kMsgIdLength);
  }
  record[kCodeAOffset] = bulletin ? 'B' : 'P';
  record[kCodeBOffset] = "NYKF"[Below(4)];
  PutLittle(record + 16, (uint32_t)NextRandom(), 2);
  PutText(record + kNameAOffset, bulletin ? "ALL" : users[Below(kUserPool)], kNameLength);
  PutText(record + kNameBOffset, users[Below(kUserPool)], kNameLength);
  snprintf(text, sizeof text, "STN%02u", station);
  PutText(record + kNameCOffset, text, kNameLength);
  PutText(record + kNameDOffset, bulletin ? boards[Below(kBoardPool)] : "", kNameLength);
  /* A bulletin gets 1 to 9999. Other records get 0 beside their blank NameD, the pair that key 4
     leaves out. */
  PutLittle(record + kWordBOffset, bulletin ? 1 + Below(9999) : 0, 2);
  size_t used = 0;
  /* Joins two to nine words but starts none at 70 characters or more. The longest word has 8
     letters, so the text ends by 69 + 1 + 8 = 78 and stays clear of text + 80. */
  for (int words = 2 + (int)Below(8); words > 0 && used < 70; words--)
    used += (size_t)snprintf(text + used, sizeof text - used, "%s%s", used ? " " : "", kWords[Below(28)]);
  PutText(record + 44, text, 32);
  PutText(record + 76, "", 32);
  PutText(record + 108, users[Below(kUserPool)], kNameLength);
  PutLittle(record + 114, (uint32_t)NextRandom(), 2);
  /* Uses the tail of the buffer because the words at its start are still needed for the copy at
     offset 141. */
  snprintf(text + 80, 16, "STN%02u", 1 + Below(kStations));
  PutText(record + 116, text + 80, kNameLength);
  PutLittle(record + 122, (uint32_t)NextRandom(), 4);
  PutLittle(record + 126, Below(100000), 4);
  PutLittle(record + 130, (uint32_t)NextRandom(), 4);
  PutLittle(record + kLongDOffset, number, 4);
  PutLittle(record + kWordDOffset, (uint32_t)NextRandom(), 2);
  record[140] = (uint8_t)(used < 80 ? used : 80);
  memcpy(record + 141, text, record[140]);
  snprintf(text, sizeof text, "@STN%02u.BBS", station);
  record[221] = (uint8_t)strlen(text);
  memcpy(record + 222, text, strlen(text));
  /* Sets up to six station bits, and a station drawn twice just sets its bit again. Station 99
     gives 99 / 8 = 12 and 99 % 8 = 3, so bit 3 of byte 274, the record's last byte. */
  for (int sets = (int)Below(7); sets > 0; sets--) {
    unsigned member = 1 + Below(kStations);
    record[262 + member / 8] |= (uint8_t)(1u << (member % 8));
  }
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: mailgen COUNT UNLOAD\n");
    return 2;
  }
  uint32_t count = (uint32_t)strtoul(argv[1], NULL, 10);
  state = 1993u + count;
  static char users[kUserPool][8], boards[kBoardPool][8];
  for (int i = 0; i < kUserPool; i++) MakeName(users[i]);
  for (int i = 0; i < kBoardPool; i++) MakeName(boards[i]);
  /* Asks for one element when COUNT is 0, since malloc(0) may return NULL and would look like a
     lack of memory. */
  uint32_t* numbers = malloc(sizeof *numbers * (count > 0 ? count : 1));
  if (numbers == NULL) Fail("mailgen", "out of memory");
  for (uint32_t i = 0; i < count; i++) numbers[i] = i + 1;
  /* Fisher-Yates shuffle from the end: slot i - 1 trades with a slot from 0 to i - 1, possibly
     itself, and is then settled. Swapping keeps every number exactly once. */
  for (uint32_t i = count; i > 1; i--) {
    uint32_t j = (uint32_t)(NextRandom() % i);
    uint32_t swap = numbers[i - 1];
    numbers[i - 1] = numbers[j];
    numbers[j] = swap;
  }
  FILE* output = CreateUnload(argv[2]);
  uint8_t record[kMailRecordLength];
  for (uint32_t i = 0; i < count; i++) {
    MakeRecord(record, numbers[i], users, boards);
    WriteUnloadRecord(output, record, kMailRecordLength);
  }
  FinishUnload(output, argv[2]);
  free(numbers);
  return 0;
}
