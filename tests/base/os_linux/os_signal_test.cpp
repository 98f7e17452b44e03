// Process signals, each case in a forked child of its own: the child sets up
// the dispositions, signals itself for real, and reports through its exit
// status (0 = every check held, otherwise the number of the failed check) or
// by dying of the signal that the case expects to be fatal.
#include "os_signal.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

namespace {

// Runs `body` in a child process; returns the child's wait status. An alarm
// ends a child that hangs, so a lost wake-up fails instead of blocking.
int in_child(const std::function<int()>& body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(60);
    _exit(body());
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Waits for a signal sent to oneself to have been handled (it normally is
// before kill returns); 0 if it never was.
int wait_flag() {
  for (int i = 0; i < 2000 && !signal_exit; ++i) poll(nullptr, 0, 5);
  return signal_exit;
}

std::string describe(int status) {
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

struct SignalCase {
  const char* name;
  bool start;       // os_signal_start before the signal
  bool stop;        // os_signal_stop before the signal
  int sig;
  int fatal;        // the signal the child dies of, or 0 when it must survive
};

const SignalCase kSignals[] = {
    {"TermSetsTheFlagAndTheProcessRunsOn", true, false, SIGTERM, 0},
    {"IntBehavesExactlyAsTerm", true, false, SIGINT, 0},
    {"HupKeepsItsDefaultAction", true, false, SIGHUP, SIGHUP},
    {"IntEndsTheProcessAgainAfterStop", true, true, SIGINT, SIGINT},
    {"TermEndsTheProcessAgainAfterStop", true, true, SIGTERM, SIGTERM},
    {"TermEndsTheProcessWithoutStart", false, false, SIGTERM, SIGTERM},
};

class Signals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(Signals, TurnsExitRequestsIntoTheFlag) {
  const SignalCase c = GetParam();
  int status = in_child([&] {
    if (c.start) os_signal_start();
    if (c.stop) os_signal_stop();
    if (signal_exit != 0) return 1;
    kill(getpid(), c.sig);
    if (!wait_flag()) return 2;
    kill(getpid(), c.sig);  // a second request leaves it at 1
    if (!wait_flag() || signal_exit != 1) return 3;
    return 0;
  });
  if (c.fatal) {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.fatal) << describe(status);
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Signals, ::testing::ValuesIn(kSignals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SignalRestart, StartingAgainClearsTheFlag) {
  int status = in_child([] {
    os_signal_start();
    kill(getpid(), SIGTERM);
    if (!wait_flag()) return 1;
    os_signal_start();
    if (signal_exit != 0) return 2;
    if (os_signal_wait(50) != 0) return 3;  // the earlier wake-up is gone too
    kill(getpid(), SIGINT);
    if (!wait_flag()) return 4;
    return 0;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
}

struct PipeCase {
  const char* name;
  bool start;
  bool stop;
  int fatal;  // SIGPIPE when the write must end the process, else 0
};

const PipeCase kPipes[] = {
    {"WhileStartedTheWriteFailsWithEpipe", true, false, 0},
    {"WithoutStartTheWriteEndsTheProcess", false, false, SIGPIPE},
    {"AfterStopTheWriteEndsTheProcessAgain", true, true, SIGPIPE},
};

class BrokenPipe : public ::testing::TestWithParam<PipeCase> {};

TEST_P(BrokenPipe, WriteToAClosedSocket) {
  const PipeCase c = GetParam();
  int status = in_child([&] {
    if (c.start) os_signal_start();
    if (c.stop) os_signal_stop();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 10;
    close(pair[1]);
    ssize_t n = write(pair[0], "x", 1);
    if (n != -1) return 1;
    if (errno != EPIPE) return 2;
    return 0;
  });
  if (c.fatal) {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.fatal) << describe(status);
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenPipe, ::testing::ValuesIn(kPipes),
                         [](const auto& info) { return std::string(info.param.name); });

// Threads that sleep until an exit request: some in os_signal_wait, some on
// the condition variable. One SIGTERM must wake all of them.
struct WaitCase {
  const char* name;
  int helper_waiters;
  int condition_waiters;
  bool signal_before_waiting;
};

const WaitCase kWaits[] = {
    {"OneHelperWaiter", 1, 0, false},
    {"ManyHelperWaiters", 4, 0, false},
    {"ConditionWaitersBesideAHelperWaiter", 1, 3, false},
    {"RequestBeforeAnyoneWaits", 3, 1, true},
};

struct Waiters {
  int woken = 0;
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  void count() {
    pthread_mutex_lock(&lock);
    ++woken;
    pthread_mutex_unlock(&lock);
  }
};

void* helper_waiter(void* arg) {
  if (os_signal_wait(-1) == 1) static_cast<Waiters*>(arg)->count();
  return nullptr;
}

void* condition_waiter(void* arg) {
  pthread_mutex_lock(&signal_event_mutex);
  while (!signal_exit) pthread_cond_wait(&signal_event, &signal_event_mutex);
  pthread_mutex_unlock(&signal_event_mutex);
  static_cast<Waiters*>(arg)->count();
  return nullptr;
}

class Wait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(Wait, OneRequestWakesEveryWaiter) {
  const WaitCase c = GetParam();
  int status = in_child([&] {
    os_signal_start();
    if (c.signal_before_waiting) kill(getpid(), SIGTERM);
    Waiters w;
    std::vector<pthread_t> threads;
    for (int i = 0; i < c.condition_waiters + c.helper_waiters; ++i) {
      pthread_t th;
      pthread_create(&th, nullptr, i < c.condition_waiters ? condition_waiter : helper_waiter, &w);
      threads.push_back(th);
    }
    if (!c.signal_before_waiting) {
      poll(nullptr, 0, 100);  // give the threads time to fall asleep (not needed for correctness)
      kill(getpid(), SIGTERM);
    }
    for (pthread_t th : threads) pthread_join(th, nullptr);
    return w.woken == c.condition_waiters + c.helper_waiters ? 0 : 1;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
}

INSTANTIATE_TEST_SUITE_P(Cases, Wait, ::testing::ValuesIn(kWaits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SignalWait, ReturnsZeroWhenTheTimeRunsOutWithoutARequest) {
  int status = in_child([] {
    os_signal_start();
    if (os_signal_wait(0) != 0) return 1;
    if (os_signal_wait(30) != 0) return 2;
    return 0;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
}

TEST(SignalWait, AStormOfBothExitSignalsNeitherBlocksNorLosesTheWakeUp) {
  int status = in_child([] {
    os_signal_start();
    pid_t self = getpid();
    pid_t sender = fork();
    if (sender == 0) {
      for (int i = 0; i < 2000; ++i) kill(self, i % 2 ? SIGINT : SIGTERM);
      _exit(0);
    }
    if (os_signal_wait(-1) != 1) return 1;
    int st = 0;
    while (waitpid(sender, &st, 0) < 0 && errno == EINTR) {
    }
    return os_signal_wait(0) == 1 ? 0 : 2;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
}

}  // namespace
