#include "fmessage_socket.h"

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

static APP_SOCKET_LIST* sockets = nullptr;  // newest first, one record per descriptor

static constexpr int EVENT_BITS[] = {FSOCKET_READ, FSOCKET_WRITE, FSOCKET_EXCEPT};

static void remove_watches(void* who, UINT msgid, int sock) {
  APP_SOCKET_LIST** link = &sockets;
  while (*link) {
    APP_SOCKET_LIST* s = *link;
    if ((who && s->who != who) || (msgid && s->msgid != msgid) || (sock && s->sock != sock)) {
      link = &s->next;
      continue;
    }
    *link = s->next;
    fmessage_clear(s->who, s->msgid, static_cast<WPARAM>(s->sock), 0);
    free(s);
  }
}

void fmessage_socket(void* who, UINT msgid, int sock, int events) {
  if (!who || !msgid || !sock || !events) {
    remove_watches(who, msgid, sock);
    return;
  }
  // select() can only hold descriptors below FD_SETSIZE; others (and any
  // negative one, not only -1) are refused as silently as -1 is.
  if (sock < 0 || sock >= FD_SETSIZE) return;
  if ((msgid & 0xF0000000u) != XF_SOCKET) {
    puts("+++ Warn : socket msgid should use ( XF_SOCKET + xxx )");
    fflush(stdout);
    return;
  }
  APP_SOCKET_LIST* s = sockets;
  while (s && s->sock != sock) s = s->next;
  if (!s) {
    s = static_cast<APP_SOCKET_LIST*>(malloc(sizeof *s));
    if (!s) return;  // out of memory: the socket is not watched
    s->next = sockets;
    s->sock = sock;
    sockets = s;
  }
  s->events = events;
  s->who = who;
  s->msgid = msgid;
  // Results not tested: without the signal the 20 ms tick still polls the socket.
  fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK | O_ASYNC);
  fcntl(sock, F_SETOWN, getpid());
  fcntl(sock, F_SETSIG, SIGIO);
}

void fmessage_socket_sigio() {
  fd_set sets[3];
  for (fd_set& set : sets) FD_ZERO(&set);
  int highest = -1;
  for (const APP_SOCKET_LIST* s = sockets; s; s = s->next) {
    for (int i = 0; i < 3; ++i) {
      if (!(s->events & EVENT_BITS[i])) continue;
      // An event whose message still waits is not polled again: never two at once.
      if (fmessage_find(s->who, s->msgid, static_cast<WPARAM>(s->sock), EVENT_BITS[i])) continue;
      FD_SET(s->sock, &sets[i]);
      if (s->sock > highest) highest = s->sock;
    }
  }
  if (highest < 0) return;
  // Each select may change the sets, so a retry after EINTR starts from a copy.
  fd_set ready[3];
  int n;
  do {
    for (int i = 0; i < 3; ++i) ready[i] = sets[i];
    struct timeval zero = {0, 0};
    n = select(highest + 1, &ready[0], &ready[1], &ready[2], &zero);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return;
  for (const APP_SOCKET_LIST* s = sockets; s; s = s->next)
    for (int i = 0; i < 3; ++i)
      if ((s->events & EVENT_BITS[i]) && FD_ISSET(s->sock, &ready[i]))
        fmessage_post(s->who, s->msgid, static_cast<WPARAM>(s->sock), EVENT_BITS[i]);
}

void fmessage_socket_notify(UINT msgid, WPARAM wparam, LPARAM lparam) {
  for (const APP_SOCKET_LIST* s = sockets; s; s = s->next) fmessage_post(s->who, msgid, wparam, lparam);
}

void fmessage_socket_start() {
  sockets = nullptr;
}

void fmessage_socket_stop() {
  while (sockets) {
    APP_SOCKET_LIST* s = sockets;
    sockets = s->next;
    free(s);
  }
}
