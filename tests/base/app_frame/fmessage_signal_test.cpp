// Signal pacing with real signals: SIGALRM from the 20 ms interval timer or
// raised by the test, SIGIO raised by the kernel for a watched UDP socket.
// Its own executable, since it changes process-wide signal state.
#include "linux/fmessage_signal.h"

#include <sys/time.h>
#include <poll.h>
#include <gtest/gtest.h>

#include <functional>

#include "fmessage_socket.h"
#include "fmessage_timer.h"
#include "frame_test_util.h"

namespace {

int64_t monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Runs the loop as the program frame does until `done` holds or the
// (generous) deadline passes. Sleeps at most 50 ms between steps, so it also
// ends when no signal comes at all.
bool run_until(const std::function<bool()>& done, int timeout_ms = 20000) {
  int64_t deadline = monotonic_ms() + timeout_ms;
  while (!done()) {
    if (monotonic_ms() > deadline) return false;
    if (fmessage_process() == 0) poll(nullptr, 0, 50);  // any signal ends the sleep
  }
  return true;
}

void disarm_pacing_timer() {
  struct itimerval off = {};
  setitimer(ITIMER_REAL, &off, nullptr);
}

class Pacing : public ::testing::Test {
 protected:
  void SetUp() override {
    deliveries().clear();
    fmessage_init();
    fmessage_start();
  }
  void TearDown() override { fmessage_stop(); }
  // Stops the ticks and forgets the ones already counted.
  void quiet() {
    disarm_pacing_timer();
    fmessage_signal_check();
    fmessage_clear(nullptr, 0, 0, 0);
  }
};

TEST_F(Pacing, StartIgnoresSigpipeInstallsRestartingHandlersAndArmsTwentyMilliseconds) {
  struct sigaction sa;
  sigaction(SIGPIPE, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_IGN);
  for (int sig : {SIGALRM, SIGIO}) {
    sigaction(sig, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, fmessage_signal_handler);
    EXPECT_TRUE(sa.sa_flags & SA_RESTART);
  }
  struct itimerval it;
  getitimer(ITIMER_REAL, &it);
  EXPECT_EQ(it.it_interval.tv_sec, 0);
  EXPECT_EQ(it.it_interval.tv_usec, 20000);
}

TEST_F(Pacing, ThreeSigalrmBetweenTwoChecksGiveOneXfTimer) {
  quiet();
  for (int i = 0; i < 3; ++i) raise(SIGALRM);
  EXPECT_EQ(fmessage_signal_check(), 1);
  EXPECT_EQ(fmessage_find(nullptr, XF_TIMER, 0, 0), 1);
  fmessage_clear(nullptr, XF_TIMER, 0, 0);
  EXPECT_EQ(fmessage_find(nullptr, 0, 0, 0), 0) << "exactly one message";
  EXPECT_EQ(fmessage_signal_check(), 0) << "no signal since the last check";
}

TEST_F(Pacing, BothSignalsQueueXfTimerAheadOfXfSigioWhateverTheirOrder) {
  FakeClock clock(0);
  quiet();
  void* t = fmessage_create(record_handler, 0, nullptr);
  fmessage_timer(t, XF_TIMER + 1, 10, 0);
  clock.advance(11);
  raise(SIGIO);  // first to arrive
  raise(SIGALRM);
  EXPECT_EQ(fmessage_signal_check(), 2);
  // The first step delivers XF_TIMER, whose timer check posts the due timer's
  // message behind XF_SIGIO; XF_SIGIO would have posted nothing.
  EXPECT_EQ(fmessage_process(), 1);
  EXPECT_EQ(fmessage_find(t, XF_TIMER + 1, 0, 0), 1);
  EXPECT_EQ(fmessage_find(nullptr, XF_SIGIO, 0, 0), 1);
  EXPECT_EQ(fmessage_find(nullptr, XF_TIMER, 0, 0), 0);
}

TEST_F(Pacing, SignalsAreTurnedIntoMessagesOnlyOnceTheQueueHasRunEmpty) {
  quiet();
  void* t = fmessage_create(record_handler, 0, nullptr);
  fmessage_post(t, 1, 0, 0);
  fmessage_post(t, 2, 0, 0);
  raise(SIGALRM);
  raise(SIGIO);
  EXPECT_EQ(fmessage_process(), 1);
  EXPECT_EQ(fmessage_find(nullptr, XF_TIMER, 0, 0), 0) << "queued work comes first";
  EXPECT_EQ(fmessage_process(), 1);
  EXPECT_EQ(fmessage_find(nullptr, 0, 0, 0), 0);
  // The queue is empty now: the next step looks at the marks, queues both and
  // delivers XF_TIMER at once.
  EXPECT_EQ(fmessage_process(), 1);
  EXPECT_EQ(fmessage_find(nullptr, XF_SIGIO, 0, 0), 1);
  EXPECT_EQ(fmessage_process(), 1);
  EXPECT_EQ(fmessage_process(), 0);
}

TEST_F(Pacing, ADatagramRaisesSigioThatAloneLeadsToTheReadMessage) {
  quiet();  // no ticks: only SIGIO can bring the poll about
  void* t = fmessage_create(record_handler, 0, nullptr);
  sockaddr_in addr;
  int rx = udp_loopback(&addr), tx = udp_loopback();
  ASSERT_GE(rx, 0);
  ASSERT_GE(tx, 0);
  fmessage_socket(t, XF_SOCKET + 1, rx, FSOCKET_READ);
  EXPECT_EQ(fmessage_process(), 0);
  ASSERT_TRUE(send_datagram(tx, addr, "alert", 5));
  bool read = run_until([&] { return !deliveries().empty(); });
  ASSERT_TRUE(read) << "no read message after a datagram";
  std::vector<Delivery> one = {{t, XF_SOCKET + 1, rx, FSOCKET_READ}};
  EXPECT_EQ(deliveries(), one);
  char buf[16];
  EXPECT_EQ(recv(rx, buf, sizeof buf, 0), 5);
  EXPECT_EQ(recv(rx, buf, sizeof buf, 0), -1) << "made non-blocking by the watch";
  EXPECT_EQ(errno, EAGAIN);
  close(rx);
  close(tx);
}

TEST_F(Pacing, RealTicksDriveTimersAndTheDirectCallOfFlaggedTargets) {
  void* t = fmessage_create(record_handler, 0, nullptr);
  void* flagged = fmessage_create(record_handler, FMESSAGE_SIGIO, nullptr);
  fmessage_timer(t, XF_TIMER + 1, 60, 9);
  int timer_posts = 0, direct_calls = 0;
  bool enough = run_until([&] {
    timer_posts = direct_calls = 0;
    for (const Delivery& d : deliveries()) {
      if (d.who == t) {
        EXPECT_EQ(d, (Delivery{t, XF_TIMER + 1, 60, 9}));
        ++timer_posts;
      } else if (d.who == flagged) {
        ++direct_calls;
      }
    }
    return timer_posts >= 3 && direct_calls >= 3;
  });
  EXPECT_TRUE(enough) << timer_posts << " timer posts, " << direct_calls << " direct calls";
}

TEST(PacingStop, StopDisarmsTheTimerRestoresSigalrmAndLeavesSigioIgnored) {
  fmessage_init();
  fmessage_start();
  fmessage_stop();
  struct itimerval it;
  getitimer(ITIMER_REAL, &it);
  EXPECT_EQ(it.it_value.tv_sec, 0);
  EXPECT_EQ(it.it_value.tv_usec, 0);
  EXPECT_EQ(it.it_interval.tv_usec, 0);
  struct sigaction sa;
  sigaction(SIGALRM, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_DFL);
  sigaction(SIGIO, nullptr, &sa);
  EXPECT_EQ(sa.sa_handler, SIG_IGN);
  // No further ticks: one more SIGALRM would now end this process.
  poll(nullptr, 0, 100);
  SUCCEED();
}

}  // namespace
