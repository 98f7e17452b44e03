// Agent benchmark: alert-to-script latency, idle cost, and a matching alert
// behind a flood of junk. Runs the real powerwatch given on the command line
// in a temporary install with recording stand-ins (never the real shutdown),
// in a private network namespace when the machine allows one.
//
//   agent_bench POWERWATCH_BINARY [ALERTS=100] [JUNK=100000]
#include <signal.h>
#include <stdio.h>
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
