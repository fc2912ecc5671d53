/* Runs one program and reports its wall time and peak memory:

     measure RESULT STDIN STDOUT STDERR PROGRAM [ARGUMENT...]

   writes "SECONDS PEAK_KIB EXIT_CODE" into RESULT. The child is forked from
   this small program rather than from the runner, because a child's peak
   resident set counts the pages of the process it was forked from: forked
   from Python, every program would seem to need Python's memory. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void Redirect(const char* path, int flags, int descriptor) {
  int fd = open(path, flags, 0644);
  if (fd < 0 || dup2(fd, descriptor) < 0) {
    fprintf(stderr, "measure: %s: %s\n", path, strerror(errno));
    _exit(127);
  }
  close(fd);
}

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: measure RESULT STDIN STDOUT STDERR PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  double started = Now();
  pid_t child = fork();
  if (child < 0) {
    perror("measure: fork");
    return 2;
  }
  if (child == 0) {
    Redirect(argv[2], O_RDONLY, 0);
    Redirect(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 1);
    Redirect(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 2);
    execv(argv[5], argv + 5);
    fprintf(stderr, "measure: %s: %s\n", argv[5], strerror(errno));
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) < 0) {
    perror("measure: wait4");
    return 2;
  }
  double elapsed = Now() - started;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE* result = fopen(argv[1], "w");
  if (result == NULL || fprintf(result, "%.6f %ld %d\n", elapsed, usage.ru_maxrss, code) < 0 || fclose(result) != 0) {
    perror("measure: result");
    return 2;
  }
  return 0;
}
