// Timers of message targets, on the wrapping millisecond clock os_timer.
// Checked on every framework tick (XF_TIMER), so their resolution is one tick.
#pragma once

#include "fmessage.h"

// One timer; at most one per (who, msgid).
struct FMESSAGE_TIMER_LIST {
  FMESSAGE_TIMER_LIST* next;  // next timer, newest first
  void* who;                  // receiver; null makes framework messages
  UINT msgid;                 // never 0
  UINT interval;              // period in ms; never 0, below 2^31
  UINT mark;                  // sent back as lparam
  int timeout;                // next deadline on the os_timer scale
};

// With msgid and msec non-zero: sets (or re-sets) the timer of (who, msgid),
// first due msec after now. Otherwise cancels the timers of exactly `who`
// whose id is msgid (any id when msgid is 0). Periods of 2^31 ms or more are
// clamped to 2^31 - 1.
void fmessage_timer(void* who, UINT msgid, UINT msec, UINT mark);
// Empties the timer list (called by the first fmessage_start).
void fmessage_timer_start();
// Frees every timer (called by the last fmessage_stop).
void fmessage_timer_stop();
// The check: posts (who, msgid, interval, mark) for every timer that is due,
// at most eleven per timer per check. O(timers).
void fmessage_timer_sigio();
