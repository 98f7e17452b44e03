// Runs the real powerwatch binary as a black box: a temporary install
// directory with config.inf, a recording shutdown.sh and a stand-in
// `shutdown` first on PATH, loopback UDP, and the agent's processes watched
// through /proc. Shared by the agent tests and the agent benchmark.
#ifndef TESTS_POWERWATCH_AGENT_HARNESS_H
#define TESTS_POWERWATCH_AGENT_HARNESS_H

#include <sys/types.h>
#include <time.h>

#include <string>
#include <vector>

namespace agent_harness {

const int kAlertPort = 9601;

// Moves the calling thread into a fresh network namespace with loopback up,
// so port 9601 is ours alone. Returns 0 when that is not allowed here (the
// caller then stays on the host's loopback).
int EnterPrivateNetwork();
// Returns the calling thread to the namespace it had before the last
// successful EnterPrivateNetwork.
void LeavePrivateNetwork();

// Makes this process the reaper of the orphans of its children, so an
// agent's child whose parent has ended can still be collected and examined.
void BecomeSubreaper();

// Milliseconds of CLOCK_MONOTONIC / nanoseconds of CLOCK_REALTIME.
long long NowMs();
long long WallNs();

// Polls `done` every few milliseconds until it returns true or `timeout_ms`
// passes; returns its last result.
template <class F>
bool WaitFor(F done, long long timeout_ms = 30000);

// Reads a whole file; empty when missing.
std::string ReadFile(const std::string& path);
int FileExists(const std::string& path);
// Non-empty lines of a file.
std::vector<std::string> Lines(const std::string& path);

// Receive-queue bytes of the UDP socket bound to `port` in this network
// namespace, or -1 when none is bound.
long UdpQueue(int port);

// Direct children of `pid`, from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid);

// Sends `text` to 127.0.0.1:port, from `from` (an IPv4 address) when given.
// Returns 1 when the whole datagram went out.
int SendDatagram(const std::string& text, const std::string& from = "", int port = kAlertPort);
// The alert the UPS monitor would send.
std::string Alert(const std::string& uid, const std::string& code, const std::string& esxi = "");

// Runs a program to its end; returns its exit status (-1 when it did not end
// normally) and its standard output in `out`.
int RunProgram(const std::vector<std::string>& argv, std::string* out);

// One agent install in a temporary directory.
class AgentInstall {
 public:
  // `binary`: the powerwatch to run; `config`: the text of config.inf
  // (no file when empty); `nest`: a relative path of directories inside
  // the temporary directory to install into (none when empty).
  AgentInstall(const std::string& binary, const std::string& config, const std::string& nest = "");
  ~AgentInstall();

  const std::string& dir() const { return dir_; }
  // The temporary directory that holds the install (its parent when nested).
  const std::string& root() const { return root_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Starts the agent through the program path `start_path` (default: the
  // link in the install directory), from the working directory `cwd`
  // (default: the test's own), first joining the control group whose
  // process list is `cgroup_procs` when one is given. Returns the
  // supervisor's pid, or -1 without starting anything when the stand-in
  // `shutdown` is not in place.
  pid_t Start(const std::string& start_path = "", const std::string& cwd = "",
              const std::string& cgroup_procs = "");
  // Waits until the supervisor has a working child and the port is bound;
  // returns the child's pid or -1.
  pid_t WaitListening(long long timeout_ms = 30000);
  // The current working child, or -1.
  pid_t Child() const;
  pid_t Supervisor() const { return parent_; }
  // Waits for the supervisor to end on its own and collects it; true with
  // its wait status in `status` when it ended in time.
  bool WaitSupervisorEnd(int* status, long long timeout_ms = 30000);
  // SIGTERM to the supervisor, then collects every process this install
  // started (SIGKILL after a deadline). Returns the supervisor's exit status
  // (-1 when it did not exit normally).
  int Stop();

  // Lines the stand-in shutdown recorded: "<wall ns> <args>".
  std::vector<std::string> Halts() const { return Lines(Path("shutdown.log")); }
  // Lines shutdown.sh recorded: "<wall ns> esxi".
  std::vector<std::string> Scripts() const { return Lines(Path("script.log")); }
  std::vector<std::string> LogLines() const { return Lines(Path("log.txt")); }

 private:
  std::string root_;
  std::string dir_;
  pid_t parent_ = -1;  // -1: never started; 0: started and collected
  bool standin_written_ = false;  // bin/shutdown was written whole
};

template <class F>
bool WaitFor(F done, long long timeout_ms) {
  long long end = NowMs() + timeout_ms;
  for (;;) {
    if (done()) return true;
    if (NowMs() > end) return done();
    struct timespec t = {0, 5 * 1000 * 1000};
    nanosleep(&t, nullptr);
  }
}

}  // namespace agent_harness

#endif
