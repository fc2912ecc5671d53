/*
 * Makes the records, keys and random choices of the workloads from plain numbers, so that separate
 * workers build the same bytes without sharing state. A record is filled front to back and closed
 * with a digest of everything before it, which the intact test computes again. The generators keep
 * their state in structs the caller owns and must seed or start before the first draw. A scrambled
 * draw goes from random bits to a fraction, through the zipfian formula, and then through the same
 * hash that names the keys.
 */
#include "kv_record.h"

#include <math.h>
#include <string.h>

enum { kVersionOffset = kKvKeyLength, kFillerOffset = kVersionOffset + 8, kCheckOffset = kKvRecordLength - 8 };

static const uint64_t kFnvOffsetBasis = 0xCBF29CE484222325ull;
static const uint64_t kFnvPrime = 1099511628211ull;

uint64_t KvFnvHash64(uint64_t value) {
  uint64_t hash = kFnvOffsetBasis;
  for (int i = 0; i < 8; i++) {
    hash ^= value & 0xFF;
    value >>= 8;
    hash *= kFnvPrime;
  }
  /* The benchmark keeps the magnitude of the hash taken as a signed number. */
  int64_t signedHash = (int64_t)hash;
  /* Negating as unsigned wraps instead of overflowing: 2^64 - 5 becomes 5, and 2^63 stays 2^63. */
  return signedHash < 0 ? (uint64_t)0 - hash : hash;
}

void KvKeyOf(uint64_t index, uint8_t* key) {
  memcpy(key, "user", 4);
  uint64_t hash = KvFnvHash64(index);
  /* Digits are filled from the last place back, so shorter numbers get leading zeros. The hash is
     at most 2^63, which has 19 digits, so the first of the 20 is '0'. No terminator is written. */
  for (int at = kKvKeyLength - 1; at >= 4; at--, hash /= 10) key[at] = (uint8_t)('0' + hash % 10);
}

static uint64_t Mix(uint64_t value) {
  value ^= value >> 30;
  value *= 0xBF58476D1CE4E5B9ull;
  value ^= value >> 27;
  value *= 0x94D049BB133111EBull;
  return value ^ (value >> 31);
}

static void PutWord(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; i++) at[i] = (uint8_t)(value >> (8 * i));
}

/* Whole words come first, then the tail byte by byte: 20 bytes make two words and four single
   steps. The copy into word allows unaligned input, and the constant added after Mix moves a zero
   digest on even when the word is zero, since Mix(0) is 0. */
uint64_t KvDigest(uint64_t digest, const void* bytes, size_t size) {
  const uint8_t* at = bytes;
  for (; size >= 8; size -= 8, at += 8) {
    uint64_t word;
    memcpy(&word, at, 8);
    digest = Mix(digest ^ word) + 0x9E3779B97F4A7C15ull;
  }
  for (; size > 0; size--, at++) digest = (digest ^ *at) * kFnvPrime;
  return digest;
}

static uint64_t RecordCheck(const uint8_t* record) { return KvDigest(kFnvOffsetBasis, record, kCheckOffset); }

void KvRecordOf(uint64_t index, uint64_t version, uint8_t* record) {
  KvKeyOf(index, record);
  PutWord(record + kVersionOffset, version);
  uint64_t word = Mix(index * 0x9E3779B97F4A7C15ull ^ version);
  for (size_t at = kFillerOffset; at < kCheckOffset; at += 8) {
    PutWord(record + at, word);
    word += 0xD6E8FEB86659FD93ull;
  }
  /* The check goes in last because it covers the key, version and filler already in place. */
  PutWord(record + kCheckOffset, RecordCheck(record));
}

void KvLoadRecord(uint64_t index, uint8_t* record) { KvRecordOf(index, 0, record); }

int KvRecordIntact(const uint8_t* record) {
  uint8_t check[8];
  PutWord(check, RecordCheck(record));
  return memcmp(check, record + kCheckOffset, 8) == 0;
}

static uint64_t Rotate(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

void KvSeed(KvRandom* random, uint64_t seed) {
  /* Mix maps different inputs to different outputs, so at most one state word can be zero; an
     all-zero state would yield zeros forever. */
  for (int i = 0; i < 4; i++) random->state[i] = Mix(seed + 0x9E3779B97F4A7C15ull * (uint64_t)(i + 1));
}

uint64_t KvNext(KvRandom* random) {
  uint64_t* s = random->state;
  uint64_t result = Rotate(s[1] * 5, 7) * 9;
  /* Saved now because s[1] changes below, and the later steps rely on words already updated. */
  uint64_t shifted = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= shifted;
  s[3] = Rotate(s[3], 45);
  return result;
}

/* The top 53 bits fit a double exactly, so the largest result is 1 - 2^-53 and never 1. */
double KvUniform(KvRandom* random) { return (double)(KvNext(random) >> 11) * (1.0 / 9007199254740992.0); }

/* zeta(n) extended from zeta(start) = sum: the sum of 1 / i^theta for i in (start, n]. */
static double Zeta(uint64_t start, uint64_t n, double theta, double sum) {
  for (uint64_t i = start; i < n; i++) sum += 1.0 / pow((double)(i + 1), theta);
  return sum;
}

static void ZipfianEta(KvZipfian* zipfian) {
  zipfian->eta =
      (1.0 - pow(2.0 / (double)zipfian->items, 1.0 - zipfian->theta)) / (1.0 - zipfian->zeta2Theta / zipfian->zetaN);
}

void KvZipfianStartKnown(KvZipfian* zipfian, uint64_t items, double theta, double zetaN) {
  zipfian->items = items;
  zipfian->countForZeta = items;
  zipfian->theta = theta;
  zipfian->zeta2Theta = Zeta(0, 2, theta, 0.0);
  zipfian->alpha = 1.0 / (1.0 - theta);
  zipfian->zetaN = zetaN;
  ZipfianEta(zipfian);
}

void KvZipfianStart(KvZipfian* zipfian, uint64_t items, double theta) {
  KvZipfianStartKnown(zipfian, items, theta, Zeta(0, items, theta, 0.0));
}

uint64_t KvZipfianNext(KvZipfian* zipfian, KvRandom* random, uint64_t itemCount) {
  /* The benchmark extends the sum as the items grow but keeps its first
     item count in eta; so does this. */
  if (itemCount > zipfian->countForZeta) {
    /* Only the new terms are added: growing from 1000 to 1003 items costs three calls of pow. */
    zipfian->zetaN = Zeta(zipfian->countForZeta, itemCount, zipfian->theta, zipfian->zetaN);
    zipfian->countForZeta = itemCount;
    ZipfianEta(zipfian);
  }
  double u = KvUniform(random);
  double uz = u * zipfian->zetaN;
  /* Item 0 weighs 1 and item 1 weighs 0.5^theta out of zetaN, so both are decided exactly; with
     theta 0.99, uz from 1 to about 1.503 gives 1. Later items come from the closed formula. */
  if (uz < 1.0) return 0;
  if (uz < 1.0 + pow(0.5, zipfian->theta)) return 1;
  return (uint64_t)((double)itemCount * pow(zipfian->eta * u - zipfian->eta + 1.0, zipfian->alpha));
}

static const uint64_t kScrambledItems = 10000000000ull;
static const double kScrambledZetaN = 26.46902820178302;

void KvScrambledStart(KvScrambled* scrambled, uint64_t items) {
  KvZipfianStartKnown(&scrambled->zipfian, kScrambledItems + 1, 0.99, kScrambledZetaN);
  scrambled->items = items;
}

uint64_t KvScrambledNext(KvScrambled* scrambled, KvRandom* random) {
  /* Passing the generator's own item count keeps the sum from being extended over ten billion
     terms. */
  uint64_t drawn = KvZipfianNext(&scrambled->zipfian, random, scrambled->zipfian.items);
  return KvFnvHash64(drawn) % scrambled->items;
}
