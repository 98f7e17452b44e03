// Costs of the message framework, measured in the loop the agent runs:
//   idle SECONDS  CPU time of an idle framework (one watched UDP socket, one
//                 timer) over SECONDS of running; goal: under 0.1 % of a core
//   burst COUNT   COUNT datagrams sent over loopback to the watched socket,
//                 drained one per loop step; goal: at least 150,000 per second
//   baseline SECONDS  the same 20 ms SIGALRM and pause without the framework,
//                 then a 20 ms timerfd read without any signal: the floor
//                 under the idle figure on this machine
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <csignal>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "fmessage.h"
#include "fmessage_socket.h"
#include "fmessage_timer.h"

namespace {

constexpr UINT READ_ID = XF_SOCKET + 0x100;
constexpr UINT TIMER_ID = XF_TIMER + 0x100;

int sock = -1;
long datagrams = 0;   // datagrams read
long empty_reads = 0; // reads that found nothing and ended a chain
long timer_posts = 0;
long ticks = 0;

double now_s() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

double cpu_s() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Reads one datagram per message and re-posts to itself, as the agent does.
void handler(void* who, UINT msgid, WPARAM, LPARAM) {
  if (msgid == TIMER_ID) {
    ++timer_posts;
    return;
  }
  if (msgid == XF_SIGIO) {
    ++ticks;
    return;
  }
  if (msgid != READ_ID) return;
  char buf[2048 + 1];
  sockaddr_in from;
  socklen_t len = sizeof from;
  ssize_t n = recvfrom(sock, buf, 2048, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n <= 0) {
    ++empty_reads;
    return;
  }
  buf[n] = '\0';
  ++datagrams;
  fmessage_post(who, READ_ID, sock, FSOCKET_READ);
}

int bind_loopback(sockaddr_in* addr) {
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    perror("bind 127.0.0.1");
    exit(1);
  }
  if (addr) *addr = a;
  return s;
}

// One loop step as the program frame takes it: sleep when nothing was done.
void step() {
  if (fmessage_process() == 0) pause();
}

int idle(double seconds) {
  void* t = fmessage_create(handler, FMESSAGE_SIGIO, nullptr);
  sock = bind_loopback(nullptr);
  fmessage_socket(t, READ_ID, sock, FSOCKET_READ);
  fmessage_timer(t, TIMER_ID, 1000, 0);
  // Let start-up settle before measuring.
  double settle = now_s() + 0.5;
  while (now_s() < settle) step();
  long ticks0 = ticks, posts0 = timer_posts;
  double wall0 = now_s(), cpu0 = cpu_s();
  while (now_s() - wall0 < seconds) step();
  double wall = now_s() - wall0, cpu = cpu_s() - cpu0;
  double percent = 100.0 * cpu / wall;
  printf("idle: %.3f s CPU over %.1f s running = %.4f %% of one core (goal < 0.1 %%): %s\n", cpu, wall,
         percent, percent < 0.1 ? "met" : "NOT MET");
  printf("idle: %ld ticks (%.1f per second), %ld timer messages, %ld datagrams\n", ticks - ticks0,
         (ticks - ticks0) / wall, timer_posts - posts0, datagrams);
  close(sock);
  return percent < 0.1 ? 0 : 2;
}

int burst(long count) {
  void* t = fmessage_create(handler, 0, nullptr);
  sockaddr_in addr;
  sock = bind_loopback(&addr);
  int tx = bind_loopback(nullptr);
  fmessage_socket(t, READ_ID, sock, FSOCKET_READ);
  fmessage_timer(t, TIMER_ID, 1000, 0);
  // The whole burst should sit in the socket at once; a privileged process
  // may raise the buffer past the system's limit, others fill and drain in
  // chunks that fit (only draining is timed).
  int want = 512 << 20;
  bool forced = setsockopt(sock, SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof want) == 0;
  if (!forced) setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
  long chunk = forced ? count : 200;
  const char payload[] = "zentravo.device.alert {uid:BENCH0001@bench;alert:5;esxi:0;}";
  double drain_time = 0, drain_cpu = 0;
  long sent_total = 0, chunks = 0, dropped = 0;
  while (sent_total < count) {
    long n = count - sent_total < chunk ? count - sent_total : chunk;
    for (long i = 0; i < n; ++i)
      sendto(tx, payload, sizeof payload - 1, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    long target = datagrams + n;
    long before = datagrams;
    long chains = empty_reads;
    double t0 = now_s(), c0 = cpu_s();
    // Drained when a read finds the socket empty and ends the chain.
    while (empty_reads == chains || fmessage_find(t, READ_ID, 0, 0)) {
      step();
      if (now_s() - t0 > 60) break;
    }
    drain_time += now_s() - t0;
    drain_cpu += cpu_s() - c0;
    long got = datagrams - before;
    if (got < n) {
      dropped += n - got;  // lost by the socket layer before the loop saw them
      if (!forced && chunk > 10) chunk /= 2;
    }
    (void)target;
    sent_total += n;
    ++chunks;
  }
  // The same burst read by a bare non-blocking recvfrom loop, no framework:
  // the floor that the socket layer sets on this machine.
  long bare = 0;
  double bare_time = 0, bare_cpu = 0;
  for (long done = 0; done < count;) {
    long n = count - done < chunk ? count - done : chunk;
    for (long i = 0; i < n; ++i)
      sendto(tx, payload, sizeof payload - 1, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    double t0 = now_s(), c0 = cpu_s();
    char buf[2048 + 1];
    while (recv(sock, buf, 2048, 0) > 0) ++bare;
    bare_time += now_s() - t0;
    bare_cpu += cpu_s() - c0;
    done += n;
  }
  fmessage_clear(nullptr, 0, 0, 0);  // readiness found meanwhile
  double rate = datagrams / drain_time;
  printf("burst: %ld datagrams drained in %.3f s = %.0f per second (goal >= 150000): %s\n", datagrams,
         drain_time, rate, rate >= 150000 ? "met" : "NOT MET");
  printf("burst: %.0f datagrams per CPU second of this process (other load on the machine slows the wall-clock figure)\n",
         datagrams / drain_cpu);
  printf("burst: sent %ld in %ld chunk(s) (receive buffer %s), %ld dropped by the socket layer\n",
         sent_total, chunks, forced ? "raised to hold the whole burst" : "at the system limit", dropped);
  printf("burst: bare recvfrom loop on the same socket, no framework: %ld datagrams at %.0f per second, %.0f per CPU second\n",
         bare, bare / bare_time, bare / bare_cpu);
  close(tx);
  close(sock);
  return rate >= 150000 ? 0 : 2;
}

volatile sig_atomic_t bare_ticks = 0;
void count_tick(int) { bare_ticks = bare_ticks + 1; }

// The floor under any loop paced by a 20 ms SIGALRM: no framework at all,
// only the signal and the sleep.
int baseline(double seconds) {
  struct sigaction sa = {};
  sa.sa_handler = count_tick;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGALRM, &sa, nullptr);
  struct itimerval it = {{0, 20000}, {0, 20000}};
  setitimer(ITIMER_REAL, &it, nullptr);
  double wall0 = now_s(), cpu0 = cpu_s();
  while (now_s() - wall0 < seconds) pause();
  double wall = now_s() - wall0, cpu = cpu_s() - cpu0;
  struct itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
  printf("baseline: bare 20 ms SIGALRM + pause, no framework: %.3f s CPU over %.1f s = %.4f %% of one core "
         "(%d wake-ups, %.1f us each)\n", cpu, wall, 100.0 * cpu / wall, static_cast<int>(bare_ticks),
         bare_ticks ? 1e6 * cpu / bare_ticks : 0.0);

  // The cheapest way to wake every 20 ms at all: a timerfd read, no signal
  // frame, no handler. If this alone exceeds the idle budget, no loop that
  // wakes at 50 Hz can stay under it on this machine.
  int tfd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  if (tfd < 0) {
    perror("timerfd_create");
    return 1;
  }
  struct itimerspec period = {{0, 20000000}, {0, 20000000}};
  timerfd_settime(tfd, 0, &period, nullptr);
  long wakes = 0;
  wall0 = now_s();
  cpu0 = cpu_s();
  while (now_s() - wall0 < seconds) {
    uint64_t expiries;
    if (read(tfd, &expiries, sizeof expiries) == sizeof expiries) ++wakes;
  }
  wall = now_s() - wall0;
  cpu = cpu_s() - cpu0;
  close(tfd);
  printf("baseline: bare 20 ms timerfd read, no signal at all: %.3f s CPU over %.1f s = %.4f %% of one core "
         "(%ld wake-ups, %.1f us each; the 0.1 %% budget allows %.1f us per 20 ms wake-up)\n",
         cpu, wall, 100.0 * cpu / wall, wakes, wakes ? 1e6 * cpu / wakes : 0.0, 0.1 / 100 * 20000.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "idle") != 0 && strcmp(argv[1], "burst") != 0 &&
                    strcmp(argv[1], "baseline") != 0)) {
    fprintf(stderr, "usage: %s idle SECONDS | burst COUNT | baseline SECONDS\n", argv[0]);
    return 1;
  }
  if (strcmp(argv[1], "baseline") == 0) return baseline(atof(argv[2]));
  fmessage_init();
  fmessage_start();
  int rc = strcmp(argv[1], "idle") == 0 ? idle(atof(argv[2])) : burst(atol(argv[2]));
  fmessage_stop();
  return rc;
}
