// Benchmark stand-in for the agent's ./shutdown.sh: a compiled program that
// reads CLOCK_REALTIME first thing in main() and appends it, in microseconds,
// to "script.log" in its working directory (the agent's directory). Unlike a
// script it starts no interpreter, so its stamp marks the moment the agent's
// execve of ./shutdown.sh has completed, give or take the program's own
// start-up (linked statically by run.sh, so there is no loader to run).
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

int main() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  char line[32];
  int n = snprintf(line, sizeof(line), "%lld\n", (long long)now.tv_sec * 1000000LL + now.tv_nsec / 1000);
  int fd = open("script.log", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  int ok = n > 0 && write(fd, line, (size_t)n) == (ssize_t)n;
  close(fd);
  return ok ? 0 : 1;
}
