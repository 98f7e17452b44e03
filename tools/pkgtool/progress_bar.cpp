#include "progress_bar.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

// Read by a signal handler.
static volatile sig_atomic_t shown = 0;
static const char* bar_label = "";
static uint64_t bar_total = 0;
static int last_percent = -1;

static const int BAR_WIDTH = 40;

void progress_bar_start(const char* label, uint64_t total, uint64_t min_total) {
  shown = total >= min_total && total > 0 && isatty(STDERR_FILENO) ? 1 : 0;
  bar_label = label;
  bar_total = total;
  last_percent = -1;
  progress_bar_update(0);
}

void progress_bar_update(uint64_t done) {
  if (!shown) return;
  if (done > bar_total) done = bar_total;
  const int percent = static_cast<int>(done * 100 / bar_total);
  if (percent == last_percent) return;
  last_percent = percent;
  char bar[BAR_WIDTH + 1];
  const int filled = percent * BAR_WIDTH / 100;
  for (int i = 0; i < BAR_WIDTH; i++) bar[i] = i < filled ? '#' : '.';
  bar[BAR_WIDTH] = '\0';
  fprintf(stderr, "\r%s [%s] %3d%%", bar_label, bar, percent);
  fflush(stderr);
}

void progress_bar_end() {
  if (!shown) return;
  progress_bar_update(bar_total);
  fputc('\n', stderr);
  shown = 0;
}

void progress_bar_end_from_signal() {
  if (!shown) return;
  shown = 0;
  // write, not stdio: this runs inside a signal handler.
  const ssize_t ignored = write(STDERR_FILENO, "\n", 1);
  (void)ignored;
}

void progress_bar_interrupt() {
  if (!shown) return;
  fputc('\n', stderr);
  last_percent = -1;  // redrawn on the next update
}
