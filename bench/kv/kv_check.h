/* The driver's own check: the same requests given to every engine must
   bring back the same records, and runs of several workers must lose no
   record. */
#ifndef BENCH_KV_KV_CHECK_H
#define BENCH_KV_KV_CHECK_H

#include <stdint.h>

#include "kv_engine.h"

/* Loads `records` records for each engine under `directory`, runs every
   workload on each and compares; returns the exit code (0: all agree). */
int KvCheckEngines(const KvEngine* const* engines, int count, const char* directory, uint64_t records,
                   uint64_t operations);

#endif
