#include "fmessage.h"

#include <cstdio>
#include <cstdlib>

#include "fmessage_socket.h"
#include "fmessage_timer.h"
#include "linux/fmessage_signal.h"

int fmessage_exit = 0;

static FMESSAGE_OBJECT* objects = nullptr;  // all targets, newest first
static FMESSAGE_LIST* messages = nullptr;   // the queue, oldest first
static int process_ing = 0;                 // non-zero while fmessage_process delivers
static int started = 0;                     // start count

// A target destroyed while a direct XF_SIGIO walk is running cannot be freed:
// the walk may be standing on it or about to follow its `next`. It is marked
// with this bit instead (user flags never carry it), no longer counts as live,
// and is freed when the outermost walk ends. Only the walk sees marked records.
static constexpr int FMESSAGE_DESTROYED = 0x40000000;
static int sigio_walking = 0;  // depth of direct XF_SIGIO walks in progress

static void misuse(const char* text) {
  puts(text);
  fflush(stdout);
}

static bool live(const FMESSAGE_OBJECT* o) {
  return !(o->flags & FMESSAGE_DESTROYED);
}

// The live target with handle `who`, or null. O(targets).
static FMESSAGE_OBJECT* find_target(void* who) {
  for (FMESSAGE_OBJECT* o = objects; o; o = o->next)
    if (o == who && live(o)) return o;
  return nullptr;
}

// Frees the targets marked during a walk; called once no walk is running.
static void sweep_destroyed() {
  FMESSAGE_OBJECT** link = &objects;
  while (*link) {
    FMESSAGE_OBJECT* o = *link;
    if (live(o)) {
      link = &o->next;
    } else {
      *link = o->next;
      free(o);
    }
  }
}

static void free_block_of(const FMESSAGE_LIST* m) {
  if (m->msgid == XF_FREE) free(reinterpret_cast<void*>(m->wparam));
}

static bool matches(const FMESSAGE_LIST* m, void* who, UINT msgid, WPARAM wparam, LPARAM lparam) {
  return (!who || m->who == who) && (!msgid || m->msgid == msgid) &&
         (!wparam || m->wparam == wparam) && (!lparam || m->lparam == lparam);
}

// The direct XF_SIGIO call of every FMESSAGE_SIGIO target, newest first.
// Targets created during the walk sit in front of it and are not called.
static void fmessage_deliver_sigio() {
  ++sigio_walking;
  for (FMESSAGE_OBJECT* o = objects; o; o = o->next)
    if (live(o) && (o->flags & FMESSAGE_SIGIO) && o->handle) o->handle(o, XF_SIGIO, 0, 0);
  if (--sigio_walking == 0) sweep_destroyed();
}

static void fmessage_deliver(const FMESSAGE_LIST* m) {
  if (m->who) {
    FMESSAGE_OBJECT* target = find_target(m->who);
    if (target && target->handle) target->handle(target, m->msgid, m->wparam, m->lparam);
    return;
  }
  switch (m->msgid) {
    case XF_TIMER:
      fmessage_timer_sigio();
      fmessage_socket_sigio();
      fmessage_deliver_sigio();
      break;
    case XF_SIGIO:
      fmessage_socket_sigio();
      fmessage_deliver_sigio();
      break;
    case XF_NOTIFY:
      fmessage_socket_notify(XF_NOTIFY, m->wparam, m->lparam);
      break;
    case XF_FREE:
      free(reinterpret_cast<void*>(m->wparam));
      break;
    case XF_QUIT:
      fmessage_exit = 2;
      break;
    default:
      break;
  }
}

void fmessage_init() {
  started = 0;
  objects = nullptr;
  messages = nullptr;
  fmessage_exit = 0;
  process_ing = 0;
}

void fmessage_start() {
  if (++started != 1) return;
  // After a stop the lists are empty, except for targets that a stop made
  // from inside a walk had to leave to that walk's sweep.
  if (!sigio_walking) {
    sweep_destroyed();
    objects = nullptr;
  }
  messages = nullptr;
  fmessage_exit = 0;
  process_ing = 0;
  fmessage_socket_start();
  fmessage_timer_start();
  fmessage_signal_start();
}

void fmessage_stop() {
  if (started == 0) {
    misuse("fmessage_stop( ) error");
    return;
  }
  if (--started != 0) return;
  if (sigio_walking) {
    for (FMESSAGE_OBJECT* o = objects; o; o = o->next) o->flags |= FMESSAGE_DESTROYED;
  } else {
    while (objects) {
      FMESSAGE_OBJECT* o = objects;
      objects = o->next;
      free(o);
    }
  }
  while (messages) {
    FMESSAGE_LIST* m = messages;
    messages = m->next;
    free_block_of(m);
    free(m);
  }
  fmessage_socket_stop();
  fmessage_timer_stop();
  fmessage_signal_stop();
}

void* fmessage_create(fmessage_handler handle, int flags, void* ref) {
  if (!started) {
    misuse("fmessage_create( ) error");
    return nullptr;
  }
  FMESSAGE_OBJECT* o = static_cast<FMESSAGE_OBJECT*>(malloc(sizeof *o));
  if (!o) return nullptr;  // out of memory: the caller gets no target
  o->next = objects;
  o->handle = handle;
  o->flags = flags & ~FMESSAGE_DESTROYED;
  o->ref = ref;
  objects = o;
  return o;
}

void* fmessage_ref(void* who) {
  if (!started) {
    misuse("fmessage_ref( ) error");
    return nullptr;
  }
  FMESSAGE_OBJECT* o = find_target(who);
  return o ? o->ref : nullptr;
}

void fmessage_destroy(void* who) {
  if (!started) {
    misuse("fmessage_destroy( ) error");
    return;
  }
  for (FMESSAGE_OBJECT** link = &objects; *link; link = &(*link)->next) {
    FMESSAGE_OBJECT* o = *link;
    if (o != who || !live(o)) continue;
    if (sigio_walking) {
      o->flags |= FMESSAGE_DESTROYED;
    } else {
      *link = o->next;
      free(o);
    }
    break;
  }
  fmessage_clear(who, 0, 0, 0);
  fmessage_socket(who, 0, 0, 0);
  fmessage_timer(who, 0, 0, 0);
}

void fmessage_post(void* who, UINT msgid, WPARAM wparam, LPARAM lparam) {
  if (!started) {
    misuse("fmessage_post( ) error");
    return;
  }
  FMESSAGE_LIST* m = nullptr;
  if (fmessage_exit == 0) m = static_cast<FMESSAGE_LIST*>(malloc(sizeof *m));
  if (!m) {
    // Refused in the exit state (or out of memory): a block handed over for
    // freeing must not be lost with the message.
    if (msgid == XF_FREE) free(reinterpret_cast<void*>(wparam));
    return;
  }
  m->next = nullptr;
  m->who = who;
  m->msgid = msgid;
  m->wparam = wparam;
  m->lparam = lparam;
  // No tail pointer: the queue is short (one message per busy socket or due timer).
  FMESSAGE_LIST** link = &messages;
  while (*link) link = &(*link)->next;
  *link = m;
}

void fmessage_send(void* who, UINT msgid, WPARAM wparam, LPARAM lparam) {
  if (!started) {
    misuse("fmessage_send( ) error");
    return;
  }
  FMESSAGE_LIST m = {nullptr, who, msgid, wparam, lparam};
  fmessage_deliver(&m);
}

int fmessage_process() {
  if (!started) {
    misuse("fmessage_process( ) error");
    return 0;
  }
  if (process_ing) return 0;
  if (!messages) {
    fmessage_signal_check();
    if (!messages) return fmessage_exit;
  }
  ++process_ing;
  FMESSAGE_LIST* m = messages;
  messages = m->next;
  fmessage_deliver(m);
  free(m);
  --process_ing;
  return fmessage_exit ? fmessage_exit : 1;
}

int fmessage_find(void* who, UINT msgid, WPARAM wparam, LPARAM lparam) {
  if (!started) {
    misuse("fmessage_find( ) error");
    return 0;
  }
  for (const FMESSAGE_LIST* m = messages; m; m = m->next)
    if (matches(m, who, msgid, wparam, lparam)) return 1;
  return 0;
}

void fmessage_clear(void* who, UINT msgid, WPARAM wparam, LPARAM lparam) {
  if (!started) {
    misuse("fmessage_clear( ) error");
    return;
  }
  FMESSAGE_LIST** link = &messages;
  while (*link) {
    FMESSAGE_LIST* m = *link;
    if (!matches(m, who, msgid, wparam, lparam)) {
      link = &m->next;
      continue;
    }
    *link = m->next;
    // A cleared XF_FREE message will never reach anyone who could free its
    // block, so the block goes with it, as it does at stop.
    free_block_of(m);
    free(m);
  }
}
