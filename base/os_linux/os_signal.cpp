#include "os_signal.h"

#include <sys/eventfd.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <atomic>
#include <cstdint>
#include <ctime>

volatile sig_atomic_t signal_exit = 0;
pthread_cond_t signal_event = PTHREAD_COND_INITIALIZER;
pthread_mutex_t signal_event_mutex = PTHREAD_MUTEX_INITIALIZER;

// Broadcasting a condition variable is not safe in signal context, so the
// handler only writes to this eventfd. The counter is never read back: once
// written it stays readable until the next start, so every waiter wakes,
// however many wait and in whatever order they look, and a write interrupted
// by the other exit signal is repeated by that signal's own handler.
static std::atomic<int> wake_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free descriptor");

static void install(int sig, void (*action)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = action;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

void os_signal_start() {
  signal_exit = 0;
  pthread_cond_init(&signal_event, nullptr);
  int fresh = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  int old = wake_fd.exchange(fresh);
  if (old >= 0) close(old);
  install(SIGINT, os_signal_handler);
  install(SIGTERM, os_signal_handler);
  install(SIGPIPE, SIG_IGN);
}

void os_signal_handler(int sig) {
  if (sig != SIGINT && sig != SIGTERM) return;
  signal_exit = 1;
  int fd = wake_fd.load();
  if (fd < 0) return;
  int saved = errno;  // the interrupted code may be about to read errno
  uint64_t one = 1;
  ssize_t r = write(fd, &one, sizeof one);  // non-blocking: never stalls the handler
  (void)r;
  errno = saved;
}

void os_signal_stop() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  pthread_cond_destroy(&signal_event);
  int old = wake_fd.exchange(-1);
  if (old >= 0) close(old);
}

static int64_t monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int os_signal_wait(int timeout_ms) {
  int fd = wake_fd.load();
  if (fd < 0) return signal_exit;  // not started: nothing to wait on, no condition to broadcast
  int64_t deadline = monotonic_ms() + (timeout_ms > 0 ? timeout_ms : 0);
  while (!signal_exit) {
    int left = -1;
    if (timeout_ms >= 0) {
      int64_t remaining = deadline - monotonic_ms();
      left = remaining > 0 ? static_cast<int>(remaining) : 0;
    }
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, left);
    if (r >= 0 || errno != EINTR) break;  // woken, timed out, or failed
  }
  if (signal_exit) {
    pthread_mutex_lock(&signal_event_mutex);
    pthread_cond_broadcast(&signal_event);
    pthread_mutex_unlock(&signal_event_mutex);
  }
  return signal_exit;
}
