#include "agent_harness.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace agent_harness {

static int saved_netns = -1;

int EnterPrivateNetwork() {
  int self = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (self < 0) return 0;
  if (unshare(CLONE_NEWNET) != 0) {
    close(self);
    return 0;
  }
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  struct ifreq ifr;
  memset(&ifr, 0, sizeof(ifr));
  strcpy(ifr.ifr_name, "lo");
  int up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  if (up) {
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  }
  if (s >= 0) close(s);
  if (!up) {
    setns(self, CLONE_NEWNET);
    close(self);
    return 0;
  }
  if (saved_netns >= 0) close(saved_netns);
  saved_netns = self;
  return 1;
}

void LeavePrivateNetwork() {
  if (saved_netns < 0) return;
  setns(saved_netns, CLONE_NEWNET);
  close(saved_netns);
  saved_netns = -1;
}

void BecomeSubreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

long long NowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

long long WallNs() {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

long UdpQueue(int port) {
  std::istringstream in(ReadFile("/proc/thread-self/net/udp"));
  std::string line;
  std::getline(in, line);  // column header
  while (std::getline(in, line)) {
    char local[64], remote[64], queues[64];
    unsigned st;
    if (sscanf(line.c_str(), " %*[^:]: %63s %63s %x %63s", local, remote, &st, queues) != 4) continue;
    const char* colon = strchr(local, ':');
    if (!colon || strtol(colon + 1, nullptr, 16) != port) continue;
    const char* rx = strchr(queues, ':');
    return rx ? strtol(rx + 1, nullptr, 16) : 0;
  }
  return -1;
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (struct dirent* e = readdir(d)) {
    char* end;
    long p = strtol(e->d_name, &end, 10);
    if (*end || p <= 0) continue;
    std::string stat = ReadFile(std::string("/proc/") + e->d_name + "/stat");
    size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    char state;
    int ppid;
    if (sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == pid && state != 'Z') out.push_back((pid_t)p);
  }
  closedir(d);
  return out;
}

int SendDatagram(const std::string& text, const std::string& from, int port) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (s < 0) return 0;
  if (!from.empty()) {
    sockaddr_in me{};
    me.sin_family = AF_INET;
    if (inet_pton(AF_INET, from.c_str(), &me.sin_addr) != 1 || bind(s, (sockaddr*)&me, sizeof(me)) != 0) {
      close(s);
      return 0;
    }
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons((unsigned short)port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ssize_t n = sendto(s, text.data(), text.size(), 0, (sockaddr*)&to, sizeof(to));
  close(s);
  return n == (ssize_t)text.size();
}

std::string Alert(const std::string& uid, const std::string& code, const std::string& esxi) {
  std::string a = "zentravo.device.alert {uid:" + uid + ";alert:" + code + ";";
  if (!esxi.empty()) a += "esxi:" + esxi + ";";
  return a + "}";
}

int RunProgram(const std::vector<std::string>& argv, std::string* out) {
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipefd[1]);
  out->clear();
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) out->append(buf, (size_t)n);
  }
  close(pipefd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns true when the whole text was written and the file closed.
static bool WriteText(const std::string& path, const std::string& text, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  bool whole = write(fd, text.data(), text.size()) == (ssize_t)text.size();
  return close(fd) == 0 && whole;
}

// The agent's PATH: the stand-in's directory first (then `extra` when
// given), then the caller's PATH without every directory that holds a
// `shutdown` of its own. Even a stand-in that went missing can then never
// let the agent's shell find the host's real one.
static std::string AgentPath(const std::string& standin_dir, const std::string& extra) {
  std::string path = standin_dir + ":";
  if (!extra.empty()) path += extra + ":";
  const char* old_path = getenv("PATH");
  std::stringstream entries(old_path ? old_path : "/usr/bin:/bin");
  for (std::string entry; std::getline(entries, entry, ':');) {
    if (entry.empty() || entry == standin_dir) continue;
    if (access((entry + "/shutdown").c_str(), F_OK) == 0) continue;
    path += entry + ":";
  }
  path.pop_back();
  return path;
}

AgentInstall::AgentInstall(const std::string& binary, const std::string& config, const std::string& nest) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pwtest.XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) return;
  root_ = buf.data();
  dir_ = root_;
  if (!nest.empty()) {
    std::string out;
    RunProgram({"/bin/mkdir", "-p", root_ + "/" + nest}, &out);
    dir_ = root_ + "/" + nest;
  }
  const bool bin_made = mkdir(Path("bin").c_str(), 0755) == 0;
  // The stand-in halt: records when and with what it was called. The real
  // `shutdown` must never be reached, so this one is first on PATH.
  standin_written_ =
      bin_made && WriteText(Path("bin/shutdown"),
                            "#!/bin/sh\necho \"$(date +%s%N) $*\" >> '" + Path("shutdown.log") + "'\n",
                            0755);
  // shutdown.sh is looked up in the agent's working directory.
  WriteText(Path("shutdown.sh"), "#!/bin/sh\necho \"$(date +%s%N) esxi\" >> '" + Path("script.log") + "'\n",
            0755);
  if (!config.empty()) WriteText(Path("config.inf"), config, 0644);
  char* absolute = realpath(binary.c_str(), nullptr);
  if (symlink(absolute ? absolute : binary.c_str(), Path("powerwatch").c_str()) != 0) {
  }
  free(absolute);
}

AgentInstall::~AgentInstall() {
  if (parent_ >= 0) Stop();
  if (!root_.empty() && !getenv("PW_KEEP_TEST_DIRS")) {
    std::string out;
    RunProgram({"/bin/rm", "-rf", root_}, &out);
  }
}

pid_t AgentInstall::Start(const std::string& start_path, const std::string& cwd, const std::string& cgroup_procs) {
  std::string program = start_path.empty() ? Path("powerwatch") : start_path;
  // The real `shutdown` must never run: no agent without its stand-in.
  if (root_.empty() || !standin_written_ || access(Path("bin/shutdown").c_str(), X_OK) != 0) {
    fprintf(stderr, "agent harness: the stand-in shutdown is not in place; the agent is not started\n");
    return -1;
  }
  std::string path =
      AgentPath(Path("bin"), program.find('/') == std::string::npos ? dir_ : std::string());
  std::string out = Path("agent.out");
  pid_t pid = fork();
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (!cgroup_procs.empty()) {
      int fd = open(cgroup_procs.c_str(), O_WRONLY | O_CLOEXEC);
      std::string me = std::to_string(getpid());
      if (fd < 0 || write(fd, me.data(), me.size()) != (ssize_t)me.size()) _exit(125);
      close(fd);
    }
    setenv("PATH", path.c_str(), 1);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execvp(argv[0], argv);
    _exit(127);
  }
  parent_ = pid;
  return pid;
}

pid_t AgentInstall::Child() const {
  if (parent_ <= 0) return -1;
  std::vector<pid_t> kids = ChildrenOf(parent_);
  return kids.empty() ? -1 : kids.front();
}

pid_t AgentInstall::WaitListening(long long timeout_ms) {
  pid_t child = -1;
  bool ok = WaitFor(
      [&] {
        child = Child();
        return child > 0 && UdpQueue(kAlertPort) >= 0;
      },
      timeout_ms);
  return ok ? child : -1;
}

bool AgentInstall::WaitSupervisorEnd(int* status, long long timeout_ms) {
  if (parent_ <= 0) return false;
  if (!WaitFor([&] { return waitpid(parent_, status, WNOHANG) == parent_; }, timeout_ms)) return false;
  parent_ = 0;
  return true;
}

int AgentInstall::Stop() {
  if (parent_ < 0) return -1;
  int status = 0, parent_status = -1;
  if (parent_ > 0) {
    kill(parent_, SIGTERM);
    bool ended = WaitFor([&] { return waitpid(parent_, &status, WNOHANG) == parent_; }, 30000);
    if (!ended) {
      kill(parent_, SIGKILL);
      waitpid(parent_, &status, 0);
    } else if (WIFEXITED(status)) {
      parent_status = WEXITSTATUS(status);
    }
  }
  // The agent's child (and anything it ran) comes to us as the subreaper.
  bool rest = WaitFor(
      [&] {
        pid_t p = waitpid(-1, &status, WNOHANG);
        return p < 0 && errno == ECHILD;
      },
      30000);
  if (!rest) {
    for (pid_t p : ChildrenOf(getpid())) kill(p, SIGKILL);
    while (waitpid(-1, &status, 0) > 0 || errno == EINTR) {
    }
  }
  parent_ = -1;
  return parent_status;
}

}  // namespace agent_harness
