// Agent benchmark: alert-to-script latency, idle cost, and a matching alert
// behind a flood of junk. Runs the real powerwatch given on the command line
// in a temporary install with recording stand-ins (never the real shutdown),
// in a private network namespace when the machine allows one.
//
//   agent_bench POWERWATCH_BINARY [ALERTS=100] [JUNK=100000]
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent_harness.h"

using namespace agent_harness;

namespace {

const char kConfig[] = "[ups]\nuid=BENCH\ntime=1\n";

// On-CPU nanoseconds of a process, from the scheduler's own accounting.
long long CpuNs(pid_t pid) {
  std::string s = ReadFile("/proc/" + std::to_string(pid) + "/schedstat");
  return s.empty() ? -1 : std::stoll(s);
}

long RssKb(pid_t pid) {
  std::string s = ReadFile("/proc/" + std::to_string(pid) + "/status");
  size_t p = s.find("VmRSS:");
  return p == std::string::npos ? -1 : strtol(s.c_str() + p + 6, nullptr, 10);
}

long PssKb(pid_t pid) {
  std::string s = ReadFile("/proc/" + std::to_string(pid) + "/smaps_rollup");
  size_t p = s.find("\nPss:");
  return p == std::string::npos ? -1 : strtol(s.c_str() + p + 5, nullptr, 10);
}

void Sleep(long long ms) {
  struct timespec t = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

double Percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  size_t i = (size_t)(q * (double)(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Replaces the recording shutdown.sh with one that stamps its own start
// without starting any other process (bash's clock variable).
void UseStampingScript(const AgentInstall& agent) {
  std::string text = "#!/bin/bash\necho \"${EPOCHREALTIME/./}\" >> '" + agent.Path("script.log") + "'\n";
  FILE* f = fopen(agent.Path("shutdown.sh").c_str(), "w");
  if (!f) return;
  fputs(text.c_str(), f);
  fclose(f);
}

extern "C" char** environ;

// What starting "./shutdown.sh" through /bin/sh costs on this machine by
// itself: the same spawn the agent makes, from this process, same script.
// The agent's own share of the alert latency is what lies above this.
void SpawnBaseline(const AgentInstall& agent, int runs) {
  std::vector<double> ms;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, agent.dir().c_str());
  for (int i = 0; i < runs; ++i) {
    size_t before = agent.Scripts().size();
    char sh[] = "/bin/sh", c[] = "-c", cmd[] = "./shutdown.sh";
    char* argv[] = {sh, c, cmd, nullptr};
    long long t0 = WallNs() / 1000;
    pid_t pid;
    if (posix_spawn(&pid, sh, &actions, nullptr, argv, environ) != 0) break;
    waitpid(pid, nullptr, 0);
    if (agent.Scripts().size() <= before) break;
    ms.push_back((double)(std::stoll(agent.Scripts().back()) - t0) / 1000.0);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (ms.empty()) return;
  printf("baseline, /bin/sh -c ./shutdown.sh spawned directly over %zu runs: median %.2f ms, p99 %.2f ms "
         "(the machine's process start cost inside the figure above)\n",
         ms.size(), Percentile(ms, 0.5), Percentile(ms, 0.99));
}

// CPU cost of the bare 20 ms interval-timer pacing on this machine: a process
// that does nothing but sleep in sigsuspend between SIGALRMs.
static volatile sig_atomic_t floor_ticks;
static void FloorTick(int) { floor_ticks = floor_ticks + 1; }

void PacingFloor(long long window_ms) {
  pid_t pid = fork();
  if (pid == 0) {
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = FloorTick;
    sigaction(SIGALRM, &sa, nullptr);
    sigset_t block, open;
    sigemptyset(&block);
    sigaddset(&block, SIGALRM);
    sigprocmask(SIG_BLOCK, &block, &open);
    struct itimerval it = {{0, 20000}, {0, 20000}};
    setitimer(ITIMER_REAL, &it, nullptr);
    for (;;) sigsuspend(&open);
  }
  Sleep(500);
  long long c0 = CpuNs(pid), t0 = NowMs();
  Sleep(window_ms);
  long long c1 = CpuNs(pid), t1 = NowMs();
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  printf("floor, a bare process woken every 20 ms by ITIMER_REAL: %.4f%% of one core\n",
         100.0 * (double)(c1 - c0) / 1e6 / (double)(t1 - t0));
}

int Latency(const std::string& binary, int alerts) {
  AgentInstall agent(binary, kConfig);
  UseStampingScript(agent);
  agent.Start();
  pid_t child = agent.WaitListening();
  if (child <= 0) {
    fprintf(stderr, "agent did not start\n");
    return 1;
  }
  std::vector<double> ms;
  for (int i = 0; i < alerts; ++i) {
    Sleep(30 + i % 20);  // let the worker fall asleep between signals
    size_t before = agent.Scripts().size();
    long long sent_us = WallNs() / 1000;
    if (!SendDatagram(Alert("BENCH", "68", "1"))) return 1;
    if (!WaitFor([&] { return agent.Scripts().size() > before; })) {
      fprintf(stderr, "alert %d: shutdown.sh did not run\n", i);
      return 1;
    }
    long long started_us = std::stoll(agent.Scripts().back());
    ms.push_back((double)(started_us - sent_us) / 1000.0);
    // The latch holds until the worker ends: kill it, the supervisor starts
    // a fresh one.
    kill(child, SIGKILL);
    pid_t next = -1;
    if (!WaitFor([&] {
          next = agent.Child();
          return next > 0 && next != child && UdpQueue(kAlertPort) >= 0;
        })) {
      fprintf(stderr, "no new worker after alert %d\n", i);
      return 1;
    }
    child = next;
  }
  double sum = 0;
  for (double v : ms) sum += v;
  printf("alert -> ./shutdown.sh start over %d alerts: median %.2f ms, p99 %.2f ms, max %.2f ms, mean %.2f ms "
         "(goal: median < 5, p99 < 25)\n",
         alerts, Percentile(ms, 0.5), Percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()),
         sum / (double)ms.size());
  SpawnBaseline(agent, alerts);
  return 0;
}

int Idle(const std::string& binary) {
  AgentInstall agent(binary, kConfig);
  agent.Start();
  pid_t child = agent.WaitListening();
  if (child <= 0) return 1;
  pid_t parent = agent.Supervisor();
  Sleep(1000);
  const long long window_ms = 20000;
  long long c0 = CpuNs(parent) + CpuNs(child), t0 = NowMs();
  Sleep(window_ms);
  long long c1 = CpuNs(parent) + CpuNs(child), t1 = NowMs();
  double pct = 100.0 * (double)(c1 - c0) / 1e6 / (double)(t1 - t0);
  long rss = RssKb(parent) + RssKb(child);
  long pss = PssKb(parent) + PssKb(child);
  printf("idle agent (supervisor + worker) over %lld s: %.4f%% of one core (goal < 0.1%%)\n", (t1 - t0) / 1000, pct);
  PacingFloor(window_ms);
  printf("idle agent resident memory: %ld KiB RSS together (%ld + %ld), %ld KiB PSS (goal < 4096 KiB)\n", rss,
         RssKb(parent), RssKb(child), pss);
  return 0;
}

int Junk(const std::string& binary, int junk) {
  AgentInstall agent(binary, kConfig);
  agent.Start();
  pid_t child = agent.WaitListening();
  if (child <= 0) return 1;
  const std::string kinds[] = {
      "zentravo.device.alert {uid:OTHER;alert:68;}",
      "zentravo.device.alert {uid:BENCH;alert:5;}",
      "zentravo.device.alert no record",
      "garbage garbage garbage",
      "zentravo.device.alert {uid:BENCH@x;alert:x;esxi:1;}",
  };
  long long t0 = NowMs();
  for (int i = 0; i < junk; ++i) {
    // Stay below the socket's receive buffer so the kernel drops nothing.
    if (i % 64 == 0 && !WaitFor([] { return UdpQueue(kAlertPort) < 65536; })) return 1;
    if (!SendDatagram(kinds[i % 5])) return 1;
  }
  long long sent_all = NowMs();
  if (!SendDatagram(Alert("BENCH", "68", "1"))) return 1;
  bool ran = WaitFor([&] { return !agent.Scripts().empty(); }, 60000);
  long long done = NowMs();
  printf("%d junk datagrams then a matching alert: %s; junk sent in %lld ms (%.0f datagrams/s read), "
         "alert handled %lld ms after it was sent; worker restarts: %zu\n",
         junk, ran ? "triggered" : "NOT TRIGGERED", sent_all - t0,
         (double)junk * 1000.0 / (double)std::max(1LL, sent_all - t0), done - sent_all, agent.LogLines().size());
  return ran ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: agent_bench POWERWATCH_BINARY [ALERTS] [JUNK]\n");
    return 2;
  }
  std::string binary = argv[1];
  int alerts = argc > 2 ? atoi(argv[2]) : 100;
  int junk = argc > 3 ? atoi(argv[3]) : 100000;
  BecomeSubreaper();
  setvbuf(stdout, nullptr, _IOLBF, 0);
  printf("network: %s\n", EnterPrivateNetwork() ? "private namespace" : "host loopback");
  int rc = Latency(binary, alerts);
  if (rc == 0) rc = Idle(binary);
  if (rc == 0) rc = Junk(binary, junk);
  return rc;
}
