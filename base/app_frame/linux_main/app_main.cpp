// The agent's program frame: supervisor parent, message-loop child.
#include "app_main.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "fmessage.h"
#include "os_signal.h"

// The current child as returned by fork, and whether the parent has already
// collected it (only an uncollected child may be signalled: a collected id
// may belong to some other process by now).
static pid_t child_pid;
static int child_collected;
// SIGCHLD count since the current child was forked.
static volatile sig_atomic_t child_exit;

// Pause after a failed fork before the next attempt.
static const long FORK_RETRY_MS = 1000;

// The hand-over slot, in an anonymous shared mapping made by the parent
// before its first fork: every child sees the same page. Null when the
// mapping could not be made (the hand-over then does nothing).
static long long* handover;

void app_handover_set(long long value) {
  if (handover) __atomic_store_n(handover, value, __ATOMIC_SEQ_CST);
}

long long app_handover_get() { return handover ? __atomic_load_n(handover, __ATOMIC_SEQ_CST) : 0; }

void app_sigchld_handler(int sig) {
  if (sig == SIGCHLD) child_exit = child_exit + 1;
}

// argv[0] has no length limit here: the directory part is copied to the heap.
static void enter_program_directory(const char* argv0) {
  if (!argv0) return;
  const char* slash = strrchr(argv0, '/');
  if (!slash) return;  // started through the search path: stay where we are
  if (slash == argv0) {
    if (chdir("/") != 0) { /* a failed change leaves the start directory */ }
    return;
  }
  size_t n = (size_t)(slash - argv0);
  char* dir = (char*)malloc(n + 1);
  if (!dir) return;
  memcpy(dir, argv0, n);
  dir[n] = 0;
  if (chdir(dir) != 0) { /* a failed change leaves the start directory */ }
  free(dir);
}

// Appends "MM-DD HH:MM:SS exit" to log.txt in local time, as the shell's
// `date +"%m-%d %H:%M:%S"` would print it. Done directly rather than
// through a shell: same line, no process start, nothing for PATH to change.
static void log_child_exit() {
  time_t now = time(nullptr);
  struct tm local;
  if (!localtime_r(&now, &local)) return;
  char line[64];
  size_t n = strftime(line, sizeof(line), "%m-%d %H:%M:%S exit\n", &local);
  if (n == 0) return;
  int fd = open("log.txt", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;  // the log's own failure is ignored
  if (write(fd, line, n) != (ssize_t)n) { /* ignored, as above */ }
  close(fd);
}

// Collects every ended child so none is left as a zombie; notes whether the
// current one was among them.
static void collect_children() {
  for (;;) {
    int status;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    if (pid == child_pid) child_collected = 1;
  }
}

// The working child: message loop between the application's hooks.
//
// The loop keeps the framework's signals blocked except inside the sleep,
// so a signal that lands between "nothing to do" and the sleep is not held
// back until the next 20 ms tick: it is pending and ends the sleep at once.
// The handlers only count, so running them later changes nothing else.
static int run_child(int argc, char** argv, char** envp, const sigset_t* base_mask) {
  // The application waits for each command it runs and reads its exit
  // status, so the commands are collected, not ignored.
  signal(SIGCHLD, SIG_DFL);

  const int paced[] = {SIGIO, SIGALRM, SIGINT, SIGTERM};
  sigset_t loop_mask = *base_mask, sleep_mask = *base_mask;
  for (int sig : paced) {
    sigaddset(&loop_mask, sig);
    sigdelset(&sleep_mask, sig);  // open in the sleep even if started blocked
  }
  sigprocmask(SIG_SETMASK, &loop_mask, nullptr);

  fmessage_init();
  fmessage_start();
  main_start(argc, argv, envp);
  for (;;) {
    if (signal_exit) fmessage_post(nullptr, XF_QUIT, 0, 0);
    int r = fmessage_process();
    if (r == 1) continue;
    if (r == 2) break;
    sigsuspend(&sleep_mask);
  }
  main_stop();
  fmessage_stop();
  os_signal_stop();
  sigprocmask(SIG_SETMASK, base_mask, nullptr);
  return 0;
}

// Sleeps until a signal arrives or `ms` has passed, with `mask` as the
// signal mask during the sleep.
static void wait_for_signal(const sigset_t* mask, long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  ppoll(nullptr, 0, &t, mask);
}

int main(int argc, char** argv, char** envp) {
  enter_program_directory(argc > 0 ? argv[0] : nullptr);
  int answered = main_command(argc, argv);
  if (answered >= 0) return answered;

  void* page = mmap(nullptr, sizeof(long long), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) {
    // Rare enough not to stop the agent for; but said, since a restarted
    // child will then start without what its predecessor handed over.
    perror("app_main: no memory shared with the children, nothing is handed over across restarts: mmap");
  } else {
    handover = (long long*)page;
  }
  os_signal_start();

  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = app_sigchld_handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGCHLD, &sa, nullptr);

  // The parent tests its flags only with these signals blocked and releases
  // them only inside the sleep, so none can slip in between test and sleep.
  sigset_t watched, base_mask;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  sigaddset(&watched, SIGINT);
  sigaddset(&watched, SIGTERM);
  sigprocmask(SIG_BLOCK, &watched, &base_mask);
  sigset_t sleep_mask = base_mask;
  sigdelset(&sleep_mask, SIGCHLD);
  sigdelset(&sleep_mask, SIGINT);
  sigdelset(&sleep_mask, SIGTERM);

  int forked = 0;
  while (!signal_exit) {
    child_exit = 0;
    pid_t pid = fork();
    if (pid == 0) return run_child(argc, argv, envp, &base_mask);
    if (pid < 0) {
      // No child: pause and try again, without signalling anything.
      wait_for_signal(&sleep_mask, FORK_RETRY_MS);
      collect_children();
      continue;
    }
    child_pid = pid;
    child_collected = 0;
    forked = 1;

    while (!signal_exit) {
      if (child_exit) {
        collect_children();
        if (child_collected) break;
        // A SIGCHLD for a stop or a continue: the child still runs.
        child_exit = 0;
        continue;
      }
      sigsuspend(&sleep_mask);
    }
    if (signal_exit) break;
    log_child_exit();
  }

  if (forked) {
    collect_children();
    if (!child_collected) kill(child_pid, SIGTERM);
  }
  os_signal_stop();
  sigprocmask(SIG_SETMASK, &base_mask, nullptr);
  return 0;
}
