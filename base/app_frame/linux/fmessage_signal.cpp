#include "fmessage_signal.h"

#include <sys/time.h>
#include <atomic>
#include <csignal>
#include <cstdint>

#include "../fmessage.h"

// Written only by the handler, read by the main flow: each counter has one
// writer (a signal is blocked while its own handler runs), and only
// inequality with the checked copy matters, so wrap-around is harmless.
static std::atomic<uint64_t> mark_TIMER{0};
static std::atomic<uint64_t> mark_SIGIO{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the handler needs lock-free counters");
static uint64_t mark_TIMER_checked = 0;
static uint64_t mark_SIGIO_checked = 0;

static void install(int sig, void (*action)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = action;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

static void arm(long usec) {
  struct itimerval it = {};
  it.it_interval.tv_usec = usec;
  it.it_value.tv_usec = usec;
  setitimer(ITIMER_REAL, &it, nullptr);
}

void fmessage_signal_start() {
  install(SIGPIPE, SIG_IGN);
  // Start from "nothing since the last check". The counters themselves keep
  // their single writer, the handler: only their difference from the checked
  // copies means anything, so the copies are brought level instead of the
  // counters being zeroed.
  mark_TIMER_checked = mark_TIMER.load();
  mark_SIGIO_checked = mark_SIGIO.load();
  install(SIGIO, fmessage_signal_handler);
  install(SIGALRM, fmessage_signal_handler);
  arm(FMESSAGE_SIGNAL_PERIOD_US);
}

void fmessage_signal_stop() {
  // Disarm first: a tick landing after SIGALRM's default action is back would
  // end the process. Ignoring before restoring the default also discards a
  // tick that is already pending.
  arm(0);
  install(SIGALRM, SIG_IGN);
  install(SIGALRM, SIG_DFL);
  // Sockets that were watched keep O_ASYNC; SIGIO's default action would end
  // the process on their next datagram, so it is ignored instead.
  install(SIGIO, SIG_IGN);
}

void fmessage_signal_handler(int sig) {
  if (sig == SIGIO)
    mark_SIGIO.fetch_add(1, std::memory_order_relaxed);
  else if (sig == SIGALRM)
    mark_TIMER.fetch_add(1, std::memory_order_relaxed);
}

int fmessage_signal_check() {
  int posted = 0;
  uint64_t timer = mark_TIMER.load();
  if (timer != mark_TIMER_checked) {
    mark_TIMER_checked = timer;
    fmessage_post(nullptr, XF_TIMER, 0, 0);
    ++posted;
  }
  uint64_t sigio = mark_SIGIO.load();
  if (sigio != mark_SIGIO_checked) {
    mark_SIGIO_checked = sigio;
    fmessage_post(nullptr, XF_SIGIO, 0, 0);
    ++posted;
  }
  return posted;
}
