// Monotonic and wall-clock time, and calendar texts in the module's own zone.
#pragma once

#include <sys/time.h>
#include <ctime>

// Subtracted from the wall-clock millisecond reading by os_timer_day.
extern int os_timer_offset;
// Seconds subtracted from the wall clock by os_times; absorbs os_stime steps.
extern int os_times_offset;
// Zone of the calendar conversions, seconds west of UTC (UTC+8 is -28800).
extern long os_timezone;

// Milliseconds of CLOCK_MONOTONIC_COARSE, wrapping in 32 bits; compare only by
// signed difference.
int os_timer();
// Wall-clock milliseconds, wrapping in 32 bits, minus os_timer_offset.
int os_timer_day();
// Wall-clock seconds since the epoch minus os_times_offset.
time_t os_times();
// Sets the system clock to *pnow, keeping os_times steady across the step.
void os_stime(time_t* pnow);
// Sets the clock to `now` only when it is off by more than `dif` seconds.
void os_adjust_datetime(time_t now, int dif);
// Broken-down UTC time of *t - os_timezone, in the library's shared static record.
tm* os_localtime(time_t* t);
// "YYYY-MM-DD hh:mm:ss" of t (the current time when t is 0), in a static buffer.
char* os_get_localtime(time_t t);
// "YYYYMMDD hhmmss" of t (the current time when t is 0), in a second static buffer.
char* os_get_localtime_f(time_t t);
// Seconds since the epoch of *local_time read in the os_timezone zone.
time_t os_mktime(tm* local_time);

// Clock sources. Production code uses the system's; tests may substitute
// their own to reach the 32-bit wrap or to set the wall clock without touching
// the host's.
struct os_time_clocks {
  int (*monotonic)(struct timespec* ts);     // CLOCK_MONOTONIC_COARSE reading
  int (*wall)(struct timeval* tv);           // gettimeofday reading
  int (*set_wall)(const struct timespec* ts);  // sets CLOCK_REALTIME
};
// Replaces the clock sources; null restores the system's.
void os_time_set_clocks(const os_time_clocks* clocks);
