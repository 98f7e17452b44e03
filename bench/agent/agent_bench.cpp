// Agent benchmark: alert-to-script latency, idle cost, and a matching alert
// behind a flood of junk. Runs the real powerwatch given on the command line
// in a temporary install with recording stand-ins (never the real shutdown),
// in a private network namespace when the machine allows one.
//
//   agent_bench POWERWATCH_BINARY EXEC_STAMP [ALERTS=100] [JUNK=100000]
//
// EXEC_STAMP is the compiled stamping stand-in for shutdown.sh
// (exec_stamp.cpp), built by run.sh.
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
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

// The two stand-ins for shutdown.sh that the latency is measured with.
enum Stamp {
  // A compiled program (exec_stamp.cpp, built by run.sh) that stamps the
  // wall clock at the top of main(): the figure ends at the execve of
  // ./shutdown.sh, so it is the agent's own latency.
  kExecStamp,
  // A bash script that stamps ${EPOCHREALTIME} as its first line, starting
  // no other process: the figure also holds bash's own start-up.
  kBashStamp,
};

// Replaces the recording shutdown.sh with the stamping stand-in `kind`.
bool UseStamp(const AgentInstall& agent, Stamp kind, const std::string& exec_stamp) {
  std::string text = kind == kExecStamp
                         ? ReadFile(exec_stamp)
                         : "#!/bin/bash\necho \"${EPOCHREALTIME/./}\" >> '" + agent.Path("script.log") + "'\n";
  if (text.empty()) return false;
  std::string path = agent.Path("shutdown.sh");
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = fclose(f) == 0 && ok;
  return ok && chmod(path.c_str(), 0755) == 0;
}

// The pause before each alert and each baseline run: the agent's worker
// falls asleep between signals, and the machine is as idle for the
// baselines as it is for the alerts.
long long GapMs(int i) { return 30 + i % 20; }

extern "C" char** environ;

struct Figures {
  size_t n = 0;
  double median = 0, p99 = 0, max = 0, mean = 0;
};

Figures Summarise(const std::vector<double>& ms) {
  Figures f;
  f.n = ms.size();
  if (ms.empty()) return f;
  f.median = Percentile(ms, 0.5);
  f.p99 = Percentile(ms, 0.99);
  f.max = *std::max_element(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  f.mean = sum / (double)ms.size();
  return f;
}

// What starting the stand-in costs on this machine by itself, without the
// agent and the datagram: `argv` spawned from this process in the agent's
// directory, `runs` times, each after the same pause as an alert.
Figures SpawnBaseline(const AgentInstall& agent, std::vector<std::string> args, int runs) {
  std::vector<double> ms;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, agent.dir().c_str());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  for (int i = 0; i < runs; ++i) {
    Sleep(GapMs(i));
    size_t before = agent.Scripts().size();
    long long t0 = WallNs() / 1000;
    pid_t pid;
    // A relative program path is taken from the child's directory.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) break;
    waitpid(pid, nullptr, 0);
    if (agent.Scripts().size() <= before) break;
    ms.push_back((double)(std::stoll(agent.Scripts().back()) - t0) / 1000.0);
  }
  posix_spawn_file_actions_destroy(&actions);
  return Summarise(ms);
}

// Send -> stamp of the stand-in `kind` over `alerts` alerts, each to a fresh
// worker (the latch holds until the worker ends).
int AlertLatency(const std::string& binary, int alerts, Stamp kind, const std::string& exec_stamp, Figures* out) {
  AgentInstall agent(binary, kConfig);
  if (!UseStamp(agent, kind, exec_stamp)) {
    fprintf(stderr, "cannot install the stamping shutdown.sh\n");
    return 1;
  }
  agent.Start();
  pid_t child = agent.WaitListening();
  if (child <= 0) {
    fprintf(stderr, "agent did not start\n");
    return 1;
  }
  std::vector<double> ms;
  for (int i = 0; i < alerts; ++i) {
    Sleep(GapMs(i));  // let the worker fall asleep between signals
    size_t before = agent.Scripts().size();
    long long sent_us = WallNs() / 1000;
    if (!SendDatagram(Alert("BENCH", "68", "1"))) return 1;
    if (!WaitFor([&] { return agent.Scripts().size() > before; })) {
      fprintf(stderr, "alert %d: shutdown.sh did not run\n", i);
      return 1;
    }
    long long started_us = std::stoll(agent.Scripts().back());
    ms.push_back((double)(started_us - sent_us) / 1000.0);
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
  *out = Summarise(ms);
  return 0;
}

int Latency(const std::string& binary, int alerts, const std::string& exec_stamp) {
  Figures exec_fig, bash_fig;
  if (AlertLatency(binary, alerts, kExecStamp, exec_stamp, &exec_fig) != 0) return 1;
  if (AlertLatency(binary, alerts, kBashStamp, exec_stamp, &bash_fig) != 0) return 1;
  printf("agent latency, alert sent -> execve of ./shutdown.sh (compiled stand-in stamping at the top of main) "
         "over %zu alerts: median %.2f ms, p99 %.2f ms, max %.2f ms, mean %.2f ms "
         "[the goal is judged on this line: median < 5, p99 < 25]\n",
         exec_fig.n, exec_fig.median, exec_fig.p99, exec_fig.max, exec_fig.mean);
  printf("with a bash script, alert sent -> first line of a bash ./shutdown.sh over %zu alerts: median %.2f ms, "
         "p99 %.2f ms, max %.2f ms, mean %.2f ms [includes bash's own start-up, see its baseline]\n",
         bash_fig.n, bash_fig.median, bash_fig.p99, bash_fig.max, bash_fig.mean);

  // The baselines: the same stand-ins started by this process directly.
  AgentInstall box(binary, "");
  struct {
    Stamp kind;
    std::vector<std::string> argv;
    const char* label;
  } const baselines[] = {
      {kExecStamp, {"./shutdown.sh"}, "compiled ./shutdown.sh exec'd directly (the machine's process start and exec)"},
      {kBashStamp, {"./shutdown.sh"}, "bash ./shutdown.sh exec'd directly (bash's start-up on this machine)"},
      {kBashStamp, {"/bin/sh", "-c", "./shutdown.sh"}, "/bin/sh -c ./shutdown.sh, bash script (one shell more)"},
  };
  for (const auto& b : baselines) {
    if (!UseStamp(box, b.kind, exec_stamp)) return 1;
    Figures f = SpawnBaseline(box, b.argv, alerts);
    if (f.n == 0) {
      fprintf(stderr, "baseline %s: the stand-in did not run\n", b.label);
      return 1;
    }
    printf("baseline without the agent, %s, spawned by the bench over %zu runs: median %.2f ms, p99 %.2f ms\n",
           b.label, f.n, f.median, f.p99);
  }
  return 0;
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
  if (argc < 3) {
    fprintf(stderr, "usage: agent_bench POWERWATCH_BINARY EXEC_STAMP [ALERTS] [JUNK]\n");
    return 2;
  }
  std::string binary = argv[1];
  std::string exec_stamp = argv[2];
  int alerts = argc > 3 ? atoi(argv[3]) : 100;
  int junk = argc > 4 ? atoi(argv[4]) : 100000;
  BecomeSubreaper();
  setvbuf(stdout, nullptr, _IOLBF, 0);
  printf("network: %s\n", EnterPrivateNetwork() ? "private namespace" : "host loopback");
  int rc = Latency(binary, alerts, exec_stamp);
  if (rc == 0) rc = Idle(binary);
  if (rc == 0) rc = Junk(binary, junk);
  return rc;
}
