// Socket watching: watched descriptors are made non-blocking and
// signal-driven, and polled with a zero-timeout select on every XF_SIGIO and
// every tick; each ready event becomes one message to the socket's owner.
#pragma once

#include "fmessage.h"

// Event bits: in `events`, and as the readiness message's lparam.
constexpr int FSOCKET_READ = 1;
constexpr int FSOCKET_WRITE = 2;
constexpr int FSOCKET_EXCEPT = 4;

// One watched socket; at most one per descriptor.
struct APP_SOCKET_LIST {
  APP_SOCKET_LIST* next;  // next record, newest first
  void* who;              // receiver of the readiness messages
  UINT msgid;             // XF_SOCKET + offset
  int sock;               // the descriptor, key of the record
  int events;             // FSOCKET_* bits watched
};

// All four non-zero: watches `sock` for `events`, owned by (who, msgid).
// Any of them zero: removes every watch matching the non-zero ones among
// who, msgid and sock, with its queued readiness messages. Descriptors that
// are negative or at least FD_SETSIZE are silently refused; an id outside
// XF_SOCKET prints a warning. Never closes a descriptor.
void fmessage_socket(void* who, UINT msgid, int sock, int events);
// The poll: posts (who, msgid, sock, bit) per ready event not already queued.
void fmessage_socket_sigio();
// Posts (msgid, wparam, lparam) to the owner of every watched socket, in list order.
void fmessage_socket_notify(UINT msgid, WPARAM wparam, LPARAM lparam);
// Empties the watch list (called by the first fmessage_start).
void fmessage_socket_start();
// Frees every watch, leaving the descriptors alone (called by the last fmessage_stop).
void fmessage_socket_stop();
