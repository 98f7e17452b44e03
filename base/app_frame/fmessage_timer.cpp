#include "fmessage_timer.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "os_time.h"

static FMESSAGE_TIMER_LIST* timers = nullptr;  // newest first

// A timer caught up this many times in one check has been starved; its
// deadline is moved to the check time instead of being chased further.
static constexpr int TIMER_CATCH_UP_POSTS = 11;

// Deadlines live on the wrapping os_timer scale: add and compare in unsigned
// arithmetic, read the difference as signed. Correct for periods below 2^31 ms.
static int advance(int t, UINT ms) {
  return static_cast<int>(static_cast<uint32_t>(t) + ms);
}

static bool due(int timeout, int now) {
  return static_cast<int32_t>(static_cast<uint32_t>(timeout) - static_cast<uint32_t>(now)) < 0;
}

static void cancel(void* who, UINT msgid) {
  FMESSAGE_TIMER_LIST** link = &timers;
  while (*link) {
    FMESSAGE_TIMER_LIST* t = *link;
    if (t->who == who && (msgid == 0 || t->msgid == msgid)) {
      *link = t->next;
      free(t);
    } else {
      link = &t->next;
    }
  }
}

void fmessage_timer(void* who, UINT msgid, UINT msec, UINT mark) {
  if (msgid == 0 || msec == 0) {
    cancel(who, msgid);
    return;
  }
  // A period of 2^31 ms or more would look overdue at once on the signed
  // scale; the longest representable period is used instead.
  if (msec > static_cast<UINT>(INT_MAX)) msec = static_cast<UINT>(INT_MAX);
  FMESSAGE_TIMER_LIST* t = timers;
  while (t && !(t->who == who && t->msgid == msgid)) t = t->next;
  if (!t) {
    t = static_cast<FMESSAGE_TIMER_LIST*>(malloc(sizeof *t));
    if (!t) return;  // out of memory: the timer is not set
    t->next = timers;
    t->who = who;
    t->msgid = msgid;
    timers = t;
  }
  t->interval = msec;
  t->mark = mark;
  t->timeout = advance(os_timer(), msec);
}

void fmessage_timer_start() {
  timers = nullptr;
}

void fmessage_timer_stop() {
  while (timers) {
    FMESSAGE_TIMER_LIST* t = timers;
    timers = t->next;
    free(t);
  }
}

void fmessage_timer_sigio() {
  if (!timers) return;
  int now = os_timer();
  // Posting only queues; no handler runs here, so the list cannot change under the walk.
  for (FMESSAGE_TIMER_LIST* t = timers; t; t = t->next) {
    int posts = 0;
    while (due(t->timeout, now)) {
      fmessage_post(t->who, t->msgid, static_cast<WPARAM>(t->interval), static_cast<LPARAM>(t->mark));
      t->timeout = advance(t->timeout, t->interval);
      if (++posts == TIMER_CATCH_UP_POSTS) {
        t->timeout = now;
        break;
      }
    }
  }
}
