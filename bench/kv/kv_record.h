/* The records and keys of the key-value workloads, and the generators
   that choose them, as the standard benchmark defines them: the key of
   record number i is "user" and 20 digits of a 64-bit FNV hash of i (24
   bytes, unique, in an order unrelated to i); a record is its key, an
   8-byte version (which write made it), filler that follows from both,
   and an 8-byte check of all that. */
#ifndef BENCH_KV_KV_RECORD_H
#define BENCH_KV_KV_RECORD_H

#include <stdint.h>

#include "kv_engine.h"

void KvKeyOf(uint64_t index, uint8_t* key);
/* Record `index` as the write numbered `version` makes it (0: the load). */
void KvRecordOf(uint64_t index, uint64_t version, uint8_t* record);
/* The load's record: version 0. */
void KvLoadRecord(uint64_t index, uint8_t* record);
/* 1 when the record's check matches its bytes. */
int KvRecordIntact(const uint8_t* record);
/* An order-dependent 64-bit digest: folds `size` bytes into `digest`. */
uint64_t KvDigest(uint64_t digest, const void* bytes, size_t size);

/* xoshiro256**, seeded from one number. */
typedef struct {
  uint64_t state[4];
} KvRandom;
void KvSeed(KvRandom* random, uint64_t seed);
uint64_t KvNext(KvRandom* random);
/* Uniform in [0, 1). */
double KvUniform(KvRandom* random);

/* The benchmark's zipfian generator over [0, items) with constant theta,
   which lets the number of items grow (its zeta sum is extended). */
typedef struct {
  uint64_t items;
  uint64_t countForZeta;
  double theta, zeta2Theta, alpha, zetaN, eta;
} KvZipfian;
void KvZipfianStart(KvZipfian* zipfian, uint64_t items, double theta);
/* The same over a fixed item count whose zeta sum is known. */
void KvZipfianStartKnown(KvZipfian* zipfian, uint64_t items, double theta, double zetaN);
uint64_t KvZipfianNext(KvZipfian* zipfian, KvRandom* random, uint64_t itemCount);

/* Scrambled zipfian: a zipfian draw over 10^10 items hashed onto
   [0, items), so that the popular records are spread over the key space. */
typedef struct {
  KvZipfian zipfian;
  uint64_t items;
} KvScrambled;
void KvScrambledStart(KvScrambled* scrambled, uint64_t items);
uint64_t KvScrambledNext(KvScrambled* scrambled, KvRandom* random);

/* The benchmark's 64-bit FNV hash of a number, as its key names use it. */
uint64_t KvFnvHash64(uint64_t value);

#endif
