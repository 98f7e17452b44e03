// Message targets and one FIFO queue: the heart of the agent's single-threaded,
// signal-paced event loop. State lives in this module; nothing here may be
// called from a signal handler.
#pragma once

#include <cstdint>

typedef uint32_t UINT;   // message ids, intervals, marks
typedef int64_t WPARAM;  // first message parameter
typedef int64_t LPARAM;  // second message parameter

// A target's handler; `who` is the target's own handle.
typedef void (*fmessage_handler)(void* who, UINT msgid, WPARAM wparam, LPARAM lparam);

// Target flag: the handler is called directly with XF_SIGIO on every tick and
// after every I/O signal, without passing through the queue.
constexpr int FMESSAGE_SIGIO = 1;

// Framework messages (posted with a null target).
constexpr UINT XF_QUIT = 0x10000001;    // enter the exit state
constexpr UINT XF_SIGIO = 0x10000002;   // socket poll, then the direct XF_SIGIO calls
constexpr UINT XF_NOTIFY = 0x10000003;  // XF_NOTIFY to the owner of every watched socket
constexpr UINT XF_FREE = 0x10000004;    // free() the malloc'ed block at wparam
constexpr UINT XF_TIMER = 0x40000000;   // timer check, socket poll, direct XF_SIGIO calls
constexpr UINT XF_SOCKET = 0x20000000;  // base of socket readiness ids (top four bits 0x2)

// One message target; its address is the handle `who`.
struct FMESSAGE_OBJECT {
  FMESSAGE_OBJECT* next;    // next target, newest first
  fmessage_handler handle;  // the target's handler
  int flags;                // FMESSAGE_SIGIO or 0
  void* ref;                // the creator's reference (fmessage_ref)
};

// One queued message.
struct FMESSAGE_LIST {
  FMESSAGE_LIST* next;  // next message; posts append at the tail
  void* who;            // target handle; null = framework message
  UINT msgid;
  WPARAM wparam;
  LPARAM lparam;
};

// 0 while running, 2 once XF_QUIT has been delivered (the exit state).
extern int fmessage_exit;

// Resets the module (start count 0, empty lists) without freeing anything.
void fmessage_init();
// Adds one start; the first also starts sockets, timers and signal pacing.
void fmessage_start();
// Takes one start away; the last frees every target and queued message
// (including XF_FREE blocks) and stops sockets, timers and signal pacing.
void fmessage_stop();

// Returns the handle of a new target at the head of the list, or null when not started.
void* fmessage_create(fmessage_handler handle, int flags, void* ref);
// Returns the `ref` of the live target `who`, or null.
void* fmessage_ref(void* who);
// Frees the target (if live), then clears its queued messages, socket watches and timers.
void fmessage_destroy(void* who);

// Appends a message to the queue; refused in the exit state (XF_FREE blocks freed at once).
void fmessage_post(void* who, UINT msgid, WPARAM wparam, LPARAM lparam);
// Delivers a message at once, bypassing the queue, the exit state and the nesting guard.
void fmessage_send(void* who, UINT msgid, WPARAM wparam, LPARAM lparam);
// One step: 1 = delivered, call again; 2 = exit state; 0 = nothing done.
int fmessage_process();

// Returns 1 if a queued message matches the filter (zero fields match anything), else 0.
int fmessage_find(void* who, UINT msgid, WPARAM wparam, LPARAM lparam);
// Removes every queued message that matches the filter; an XF_FREE message's block is freed too.
void fmessage_clear(void* who, UINT msgid, WPARAM wparam, LPARAM lparam);
