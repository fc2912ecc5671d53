/* The durable floor of mailpurge's and mailfix's copy: the same bytes
   copied through a 1 MiB buffer with exactly the syncs the record manager
   makes for the new file. Create writes the file's first part aside,
   syncs it, renames it into place and syncs the directory; the copy goes
   in; Close syncs the file, writes its 32-byte clean mark and syncs again.
   Here the first part is the source's first 4 KiB and the mark rewrites
   the copy's first 32 bytes with themselves, so that the copy is the
   source byte for byte. No program that makes the same file as durably
   can take much less.

     floor SOURCE TARGET */
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBufferSize = 1 << 20, kFirstPart = 4096, kMarkLength = 32 };

static void Fail(const char* what) {
  fprintf(stderr, "floor: %s: %s\n", what, strerror(errno));
  exit(2);
}

static size_t ReadSome(int fd, char* buffer, size_t size, const char* name) {
  size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, buffer + done, size - done);
    if (got < 0) Fail(name);
    if (got == 0) break;
    done += (size_t)got;
  }
  return done;
}

static void WriteAll(int fd, const char* buffer, size_t size, const char* name) {
  for (size_t done = 0; done < size;) {
    ssize_t put = write(fd, buffer + done, size - done);
    if (put <= 0) Fail(name);
    done += (size_t)put;
  }
}

static void SyncDirectoryOf(const char* path) {
  char copy[4096];
  snprintf(copy, sizeof copy, "%s", path);
  int directory = open(dirname(copy), O_RDONLY | O_DIRECTORY);
  if (directory < 0 || fsync(directory) != 0 || close(directory) != 0) Fail("directory");
}

/* Create: the first part aside, synced, renamed into place, the directory synced. */
static int CreateInPlace(const char* target, const char* first, size_t length) {
  char aside[4096];
  snprintf(aside, sizeof aside, "%s.floor-aside-%ld", target, (long)getpid());
  int fd = open(aside, O_RDWR | O_CREAT | O_EXCL, 0644);
  if (fd < 0) Fail(aside);
  WriteAll(fd, first, length, aside);
  if (fsync(fd) != 0) Fail(aside);
  if (rename(aside, target) != 0) Fail(target);
  SyncDirectoryOf(target);
  return fd;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor SOURCE TARGET\n");
    return 2;
  }
  int source = open(argv[1], O_RDONLY);
  if (source < 0) Fail(argv[1]);
  char* buffer = malloc(kBufferSize);
  if (buffer == NULL) Fail("malloc");
  size_t got = ReadSome(source, buffer, kFirstPart, argv[1]);
  char mark[kMarkLength];
  memcpy(mark, buffer, got < kMarkLength ? got : kMarkLength);
  int target = CreateInPlace(argv[2], buffer, got);
  while ((got = ReadSome(source, buffer, kBufferSize, argv[1])) > 0) WriteAll(target, buffer, got, argv[2]);
  close(source);
  if (fsync(target) != 0) Fail(argv[2]);
  size_t markLength = kMarkLength;
  if (pwrite(target, mark, markLength, 0) != (ssize_t)markLength) Fail(argv[2]);
  if (fsync(target) != 0 || close(target) != 0) Fail(argv[2]);
  free(buffer);
  return 0;
}
