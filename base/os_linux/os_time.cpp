#include "os_time.h"

#include <cstdio>
#include <cstdint>

int os_timer_offset = 0;
int os_times_offset = 0;
long os_timezone = 0;

static int system_monotonic(struct timespec* ts) {
  return clock_gettime(CLOCK_MONOTONIC_COARSE, ts);
}

static int system_wall(struct timeval* tv) {
  return gettimeofday(tv, nullptr);
}

static int system_set_wall(const struct timespec* ts) {
  // stime() is gone from current C libraries; this is its equivalent.
  return clock_settime(CLOCK_REALTIME, ts);
}

static const os_time_clocks system_clocks = {system_monotonic, system_wall, system_set_wall};
static const os_time_clocks* clocks = &system_clocks;

void os_time_set_clocks(const os_time_clocks* replacement) {
  clocks = replacement ? replacement : &system_clocks;
}

// Seconds * 1000 + ms, wrapping modulo 2^32: done in unsigned arithmetic so
// the wrap is defined, then read back as signed.
static int wrap_ms(int64_t sec, int64_t ms) {
  return static_cast<int>(static_cast<uint32_t>(sec) * 1000u + static_cast<uint32_t>(ms));
}

int os_timer() {
  struct timespec ts = {0, 0};
  clocks->monotonic(&ts);
  return wrap_ms(ts.tv_sec, ts.tv_nsec / 1000000);
}

int os_timer_day() {
  struct timeval tv = {0, 0};
  clocks->wall(&tv);
  return static_cast<int>(static_cast<uint32_t>(wrap_ms(tv.tv_sec, tv.tv_usec / 1000)) -
                          static_cast<uint32_t>(os_timer_offset));
}

static time_t wall_seconds() {
  struct timeval tv = {0, 0};
  clocks->wall(&tv);
  return tv.tv_sec;
}

time_t os_times() {
  return wall_seconds() - static_cast<time_t>(os_times_offset);
}

void os_stime(time_t* pnow) {
  time_t old_os_times = os_times();
  int old_os_timer = os_timer();
  struct timespec ts = {*pnow, 0};
  clocks->set_wall(&ts);  // needs privilege; a refusal simply measures a step of 0
  time_t new_os_times = os_times();
  int new_os_timer = os_timer();
  os_times_offset = static_cast<int>(static_cast<uint32_t>(os_times_offset) +
                                     static_cast<uint32_t>(new_os_times - old_os_times));
  // os_timer_day follows the wall clock's step; only the milliseconds that
  // passed during the call are folded in.
  os_timer_offset = static_cast<int>(static_cast<uint32_t>(os_timer_offset) +
                                     (static_cast<uint32_t>(new_os_timer) -
                                      static_cast<uint32_t>(old_os_timer)));
}

void os_adjust_datetime(time_t now, int dif) {
  time_t old = wall_seconds();
  int64_t d = static_cast<int64_t>(dif);
  if (static_cast<int64_t>(now) - old > d || static_cast<int64_t>(old) - now > d) os_stime(&now);
}

tm* os_localtime(time_t* t) {
  time_t shifted = *t - static_cast<time_t>(os_timezone);
  return gmtime(&shifted);
}

static char* format_time(time_t t, const char* format, char* buffer, size_t size) {
  if (t == 0) t = wall_seconds();
  tm* when = os_localtime(&t);
  if (!when) {
    buffer[0] = '\0';
    return buffer;
  }
  snprintf(buffer, size, format, when->tm_year + 1900, when->tm_mon + 1, when->tm_mday,
           when->tm_hour, when->tm_min, when->tm_sec);
  return buffer;
}

char* os_get_localtime(time_t t) {
  static char text[64];
  return format_time(t, "%04d-%02d-%02d %02d:%02d:%02d", text, sizeof text);
}

char* os_get_localtime_f(time_t t) {
  static char text[64];
  return format_time(t, "%04d%02d%02d %02d%02d%02d", text, sizeof text);
}

time_t os_mktime(tm* local_time) {
  time_t t = mktime(local_time);  // also brings the system's `timezone` up to date
  return t + static_cast<time_t>(os_timezone) - static_cast<time_t>(timezone);
}
