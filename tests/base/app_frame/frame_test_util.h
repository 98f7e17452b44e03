// Helpers shared by the framework's tests: a recording handler, a clock the
// test drives, pacing signals held off, and UDP sockets on loopback.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <vector>

#include "fmessage.h"
#include "os_time.h"

struct Delivery {
  void* who;
  UINT msgid;
  WPARAM wparam;
  LPARAM lparam;
  bool operator==(const Delivery& o) const {
    return who == o.who && msgid == o.msgid && wparam == o.wparam && lparam == o.lparam;
  }
};

// Every delivery to a target created with record_handler, in order.
inline std::vector<Delivery>& deliveries() {
  static std::vector<Delivery> all;
  return all;
}

inline void record_handler(void* who, UINT msgid, WPARAM wparam, LPARAM lparam) {
  deliveries().push_back({who, msgid, wparam, lparam});
}

// Delivers queued messages until the queue is empty (at most `limit` steps).
inline int drain(int limit = 1000) {
  int steps = 0;
  while (steps < limit && fmessage_find(nullptr, 0, 0, 0) && fmessage_process() != 0) ++steps;
  return steps;
}

// A monotonic clock that moves only when the test says so. `now_ms` is the
// true count; os_timer reads it modulo 2^32 like the real clock.
struct FakeClock {
  static uint64_t& now_ms() {
    static uint64_t ms = 0;
    return ms;
  }
  static int monotonic(struct timespec* ts) {
    ts->tv_sec = static_cast<time_t>(now_ms() / 1000);
    ts->tv_nsec = static_cast<long>(now_ms() % 1000) * 1000000L;
    return 0;
  }
  static int wall(struct timeval* tv) { return gettimeofday(tv, nullptr); }
  static int set_wall(const struct timespec*) { return -1; }

  explicit FakeClock(uint64_t start_ms) {
    now_ms() = start_ms;
    static const os_time_clocks clocks = {monotonic, wall, set_wall};
    os_time_set_clocks(&clocks);
  }
  ~FakeClock() { os_time_set_clocks(nullptr); }
  void advance(uint64_t ms) { now_ms() += ms; }
};

// Holds SIGALRM and SIGIO back so that the queue sees no framework ticks of
// its own while a test examines exact queue contents.
struct PacingSignalsHeld {
  sigset_t old;
  PacingSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    sigaddset(&set, SIGIO);
    sigprocmask(SIG_BLOCK, &set, &old);
  }
  ~PacingSignalsHeld() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

// A started framework with its pacing signals held back, so that what the
// queue holds is exactly what the test put there. Fixtures derive from it and
// call its SetUp/TearDown first and last.
class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    deliveries().clear();
    fmessage_init();
    fmessage_start();
    held = new PacingSignalsHeld;
  }
  void TearDown() override {
    delete held;
    held = nullptr;
    fmessage_stop();
  }
  PacingSignalsHeld* held = nullptr;
};

// A UDP socket bound to an ephemeral port on 127.0.0.1; -1 on failure.
inline int udp_loopback(sockaddr_in* bound = nullptr) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return -1;
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(s);
    return -1;
  }
  if (bound) *bound = a;
  return s;
}

// Sends one datagram from `from` to the address of `to`; true if it was sent.
inline bool send_datagram(int from, const sockaddr_in& to, const char* text, size_t len) {
  return sendto(from, text, len, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(len);
}
