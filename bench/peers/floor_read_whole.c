/* The first durable floor, kept for comparison: reads the whole file
   into one fresh allocation, writes it to a new file and fsyncs it once.
   The fresh allocation makes it slow and bimodal (its pages are faulted
   in as it reads), and it makes fewer syncs than the utilities, so the
   floor they are measured against is bench/peers/floor.c.

     floor_read_whole SOURCE TARGET */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void Fail(const char* what) {
  fprintf(stderr, "floor_read_whole: %s: %s\n", what, strerror(errno));
  exit(2);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: floor_read_whole SOURCE TARGET\n");
    return 2;
  }
  int source = open(argv[1], O_RDONLY);
  if (source < 0) Fail(argv[1]);
  struct stat facts;
  if (fstat(source, &facts) != 0) Fail(argv[1]);
  size_t size = (size_t)facts.st_size;
  char* bytes = malloc(size > 0 ? size : 1);
  if (bytes == NULL) Fail("malloc");
  for (size_t done = 0; done < size;) {
    ssize_t got = read(source, bytes + done, size - done);
    if (got <= 0) Fail(argv[1]);
    done += (size_t)got;
  }
  close(source);
  int target = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (target < 0) Fail(argv[2]);
  for (size_t done = 0; done < size;) {
    ssize_t put = write(target, bytes + done, size - done);
    if (put <= 0) Fail(argv[2]);
    done += (size_t)put;
  }
  if (fsync(target) != 0 || close(target) != 0) Fail(argv[2]);
  free(bytes);
  return 0;
}
