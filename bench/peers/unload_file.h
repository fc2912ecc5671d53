/* The unload format that rmutil load reads and rmutil save writes: per
   record its length in decimal, a comma, the bytes, CR LF; a Ctrl-Z after
   the last. The peers read their input from it and write their saves in
   it, so that a save can be compared byte for byte with rmutil's. */
#ifndef BENCH_PEERS_UNLOAD_FILE_H
#define BENCH_PEERS_UNLOAD_FILE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

typedef struct {
  const uint8_t* bytes;
  size_t size;
  size_t at;
} UnloadInput;

/* Maps the file; exits with a message when it cannot. */
void OpenUnload(UnloadInput* input, const char* path);
/* The next record of the input, or NULL after the last; exits on a malformed input. */
const uint8_t* NextUnloadRecord(UnloadInput* input, size_t* length);
void CloseUnload(UnloadInput* input);

FILE* CreateUnload(const char* path);
void WriteUnloadRecord(FILE* output, const uint8_t* record, size_t length);
void FinishUnload(FILE* output, const char* path);

/* Says what went wrong on standard error and exits with 2. */
void Fail(const char* what, const char* detail);

#endif
