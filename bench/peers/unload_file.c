/*
 * Reads and writes the unload format: for each record a decimal length, a comma, the bytes and CR
 * LF, then a single byte 26 after the last one. Reading maps the whole file and steps an offset
 * through it, while writing goes through a buffered stream. Errors that are detected end the
 * process through Fail.
 */
#include "unload_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

void Fail(const char* what, const char* detail) {
  fprintf(stderr, "peer: %s: %s\n", what, detail);
  exit(2);
}

void OpenUnload(UnloadInput* input, const char* path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) Fail(path, strerror(errno));
  struct stat facts;
  if (fstat(fd, &facts) != 0) Fail(path, strerror(errno));
  input->size = (size_t)facts.st_size;
  input->at = 0;
  input->bytes = NULL;
  /* mmap refuses a length of 0, so an empty file stays unmapped and the first read returns NULL. */
  if (input->size > 0) {
    void* map = mmap(NULL, input->size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) Fail(path, strerror(errno));
    madvise(map, input->size, MADV_SEQUENTIAL);
    input->bytes = map;
  }
  close(fd);
}

/* The result points into the mapping, so it must not be used after CloseUnload. */
const uint8_t* NextUnloadRecord(UnloadInput* input, size_t* length) {
  if (input->at >= input->size || input->bytes[input->at] == 26) return NULL;
  size_t value = 0;
  while (input->at < input->size && input->bytes[input->at] >= '0' && input->bytes[input->at] <= '9')
    value = value * 10 + (size_t)(input->bytes[input->at++] - '0');
  if (input->at >= input->size || input->bytes[input->at] != ',') Fail("unload input", "no comma after a length");
  input->at++;
  /* The 2 is the line end: after "275," there must be 277 more bytes. */
  if (input->size - input->at < value + 2) Fail("unload input", "a record runs past the end");
  const uint8_t* record = input->bytes + input->at;
  input->at += value + 2;
  *length = value;
  return record;
}

void CloseUnload(UnloadInput* input) {
  if (input->size > 0) munmap((void*)input->bytes, input->size);
}

FILE* CreateUnload(const char* path) {
  FILE* output = fopen(path, "wb");
  if (output == NULL) Fail(path, strerror(errno));
  /* Static because the stream uses it until fclose. Every call shares it, so only one output may
     be open at a time. */
  static char buffer[1 << 20];
  setvbuf(output, buffer, _IOFBF, sizeof buffer);
  return output;
}

void WriteUnloadRecord(FILE* output, const uint8_t* record, size_t length) {
  fprintf(output, "%zu,", length);
  fwrite(record, 1, length, output);
  fputs("\r\n", output);
}

void FinishUnload(FILE* output, const char* path) {
  fputc(26, output);
  if (fclose(output) != 0) Fail(path, strerror(errno));
}
