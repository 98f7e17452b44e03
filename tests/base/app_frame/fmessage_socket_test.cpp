// Socket watching with real UDP sockets on 127.0.0.1. The poll is run as the
// loop runs it, by delivering XF_SIGIO; pacing signals are held back so that
// the queue holds exactly what the polls produced.
#include "fmessage_socket.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <gtest/gtest.h>

#include <string>

#include "frame_test_util.h"

namespace {

constexpr UINT SOCK_ID = XF_SOCKET + 0x100;

class Sockets : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    drain();
    deliveries().clear();
    t = fmessage_create(record_handler, 0, nullptr);
    rx = udp_loopback(&rx_addr);
    tx = udp_loopback();
    ASSERT_GE(rx, 0);
    ASSERT_GE(tx, 0);
  }
  void TearDown() override {
    FrameworkTest::TearDown();
    close(rx);
    close(tx);
  }
  void poll_once() { fmessage_send(nullptr, XF_SIGIO, 0, 0); }
  // Sends one datagram to rx and waits (generously) until rx can read it.
  void make_readable() {
    ASSERT_TRUE(send_datagram(tx, rx_addr, "ping", 4));
    for (int i = 0; i < 5000; ++i) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(rx, &set);
      struct timeval tv = {0, 1000};
      if (select(rx + 1, &set, nullptr, nullptr, &tv) == 1) return;
    }
    FAIL() << "datagram never arrived on loopback";
  }
  void* t = nullptr;
  int rx = -1, tx = -1;
  sockaddr_in rx_addr = {};
};

TEST_F(Sockets, RegistrationMakesTheSocketNonBlockingAsyncAndOwnedWithSigio) {
  int flags = fcntl(rx, F_GETFL);
  ASSERT_FALSE(flags & O_NONBLOCK);
  fmessage_socket(t, SOCK_ID, rx, FSOCKET_READ);
  flags = fcntl(rx, F_GETFL);
  EXPECT_TRUE(flags & O_NONBLOCK);
  EXPECT_TRUE(flags & O_ASYNC);
  EXPECT_EQ(fcntl(rx, F_GETOWN), getpid());
  EXPECT_EQ(fcntl(rx, F_GETSIG), SIGIO);
}

TEST_F(Sockets, AReadableSocketYieldsOneReadMessageHoweverManyPollsRunBeforeDelivery) {
  fmessage_socket(t, SOCK_ID, rx, FSOCKET_READ);
  make_readable();
  for (int i = 0; i < 5; ++i) poll_once();
  drain();
  std::vector<Delivery> one = {{t, SOCK_ID, rx, FSOCKET_READ}};
  EXPECT_EQ(deliveries(), one);
  // Not serviced: the next poll finds it again.
  deliveries().clear();
  poll_once();
  drain();
  EXPECT_EQ(deliveries(), one);
}

TEST_F(Sockets, ReadableAndWritableAtOnceYieldsReadThenWrite) {
  fmessage_socket(t, SOCK_ID, rx, FSOCKET_READ | FSOCKET_WRITE);
  make_readable();
  poll_once();
  drain();
  std::vector<Delivery> both = {{t, SOCK_ID, rx, FSOCKET_READ}, {t, SOCK_ID, rx, FSOCKET_WRITE}};
  EXPECT_EQ(deliveries(), both);
}

TEST_F(Sockets, NothingReadyPostsNothing) {
  fmessage_socket(t, SOCK_ID, rx, FSOCKET_READ | FSOCKET_EXCEPT);
  poll_once();
  EXPECT_EQ(fmessage_find(nullptr, 0, 0, 0), 0);
}

TEST_F(Sockets, RemovingAWatchDropsItsQueuedMessagesOfEveryEventBit) {
  fmessage_socket(t, SOCK_ID, rx, FSOCKET_READ | FSOCKET_WRITE);
  fmessage_socket(t, SOCK_ID, tx, FSOCKET_WRITE);
  make_readable();
  poll_once();
  ASSERT_EQ(fmessage_find(t, SOCK_ID, rx, FSOCKET_READ), 1);
  ASSERT_EQ(fmessage_find(t, SOCK_ID, rx, FSOCKET_WRITE), 1);
  fmessage_socket(t, SOCK_ID, rx, 0);
  EXPECT_EQ(fmessage_find(t, SOCK_ID, rx, 0), 0);
  EXPECT_EQ(fmessage_find(t, SOCK_ID, tx, FSOCKET_WRITE), 1) << "the other watch keeps its message";
  EXPECT_NE(fcntl(rx, F_GETFD), -1) << "the descriptor stays open";
  drain();
  deliveries().clear();
  poll_once();
  drain();
  std::vector<Delivery> only_tx = {{t, SOCK_ID, tx, FSOCKET_WRITE}};
  EXPECT_EQ(deliveries(), only_tx);
}

TEST_F(Sockets, ReRegisteringMovesTheWatchToTheNewOwnerAndKeepsTheOldOwnersMessages) {
  void* u = fmessage_create(record_handler, 0, nullptr);
  fmessage_socket(t, SOCK_ID, rx, FSOCKET_WRITE);
  poll_once();
  fmessage_socket(u, SOCK_ID + 1, rx, FSOCKET_WRITE);
  poll_once();
  drain();
  std::vector<Delivery> want = {{t, SOCK_ID, rx, FSOCKET_WRITE}, {u, SOCK_ID + 1, rx, FSOCKET_WRITE}};
  EXPECT_EQ(deliveries(), want);
  deliveries().clear();
  poll_once();
  drain();
  ASSERT_EQ(deliveries().size(), 1u) << "one record per descriptor";
  EXPECT_EQ(deliveries()[0].who, u);
}

struct RemovalCase {
  const char* name;
  int who;  // 0 = t, 1 = u, -1 = null
  UINT msgid;
  int sock;  // 0 = 0, 1 = rx, 2 = tx, 3 = a third socket
  int events;
  std::vector<int> left;  // watches still polled (indices below)
};

// Watches: 0 = (t, ID, rx), 1 = (t, ID, tx), 2 = (u, ID+1, third), 3 = (t, ID+1, fourth)
const RemovalCase kRemovals[] = {
    {"EventsZeroRemovesExactlyThatWatch", 0, SOCK_ID, 1, 0, {1, 2, 3}},
    {"SockZeroRemovesAllWatchesOfTargetAndId", 0, SOCK_ID, 0, FSOCKET_WRITE, {2, 3}},
    {"TargetOnlyRemovesEveryWatchOfTheTarget", 0, 0, 0, 0, {2}},
    {"IdOnlyAcrossTargets", -1, SOCK_ID + 1, 0, 0, {0, 1}},
    {"SockOnly", -1, 0, 2, 0, {0, 2, 3}},
    {"EverythingZeroRemovesAll", -1, 0, 0, 0, {}},
    {"WrongIdForTheSocketRemovesNothing", 0, SOCK_ID + 7, 1, 0, {0, 1, 2, 3}},
};

class Removal : public Sockets, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(Removal, RemovesTheWatchesThatMatch) {
  void* u = fmessage_create(record_handler, 0, nullptr);
  int third = udp_loopback(), fourth = udp_loopback();
  ASSERT_GE(third, 0);
  ASSERT_GE(fourth, 0);
  void* whos[] = {t, u};
  int socks[] = {0, rx, tx, third};
  fmessage_socket(t, SOCK_ID, rx, FSOCKET_WRITE);
  fmessage_socket(t, SOCK_ID, tx, FSOCKET_WRITE);
  fmessage_socket(u, SOCK_ID + 1, third, FSOCKET_WRITE);
  fmessage_socket(t, SOCK_ID + 1, fourth, FSOCKET_WRITE);
  const RemovalCase& c = GetParam();
  fmessage_socket(c.who < 0 ? nullptr : whos[c.who], c.msgid, socks[c.sock], c.events);
  poll_once();
  int watched[] = {rx, tx, third, fourth};
  std::vector<int> left;
  for (int i = 0; i < 4; ++i)
    if (fmessage_find(nullptr, 0, watched[i], FSOCKET_WRITE)) left.push_back(i);
  EXPECT_EQ(left, c.left);
  close(third);
  close(fourth);
}

INSTANTIATE_TEST_SUITE_P(Cases, Removal, ::testing::ValuesIn(kRemovals),
                         [](const auto& info) { return std::string(info.param.name); });

struct IdCase {
  const char* name;
  UINT msgid;
  bool watched;
};

const IdCase kIds[] = {
    {"SocketBaseItself", 0x20000000, true},
    {"SocketRangeTop", 0x2FFFFFFF, true},
    {"FrameworkQuitId", 0x10000001, false},
    {"TimerRangeId", 0x40000100, false},
    {"PlainSmallId", 0x00000100, false},
    {"HighBitsSetAbove", 0xA0000000, false},
};

class Ids : public Sockets, public ::testing::WithParamInterface<IdCase> {};

TEST_P(Ids, OnlyIdsInTheSocketRangeAreWatchedOthersPrintTheWarning) {
  fflush(stdout);
  ::testing::internal::CaptureStdout();
  fmessage_socket(t, GetParam().msgid, rx, FSOCKET_WRITE);
  fflush(stdout);
  std::string out = ::testing::internal::GetCapturedStdout();
  poll_once();
  if (GetParam().watched) {
    EXPECT_EQ(out, "");
    EXPECT_EQ(fmessage_find(t, GetParam().msgid, rx, FSOCKET_WRITE), 1);
  } else {
    EXPECT_EQ(out, "+++ Warn : socket msgid should use ( XF_SOCKET + xxx )\n");
    EXPECT_EQ(fmessage_find(nullptr, 0, 0, 0), 0);
    EXPECT_FALSE(fcntl(rx, F_GETFL) & O_ASYNC) << "the descriptor is left alone";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Ids, ::testing::ValuesIn(kIds),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadFdCase {
  const char* name;
  int fd;  // < -1000: FD_SETSIZE plus (fd + 2000)
};

const BadFdCase kBadFds[] = {
    {"MinusOne", -1},
    {"OtherNegative", -5},
    {"ExactlyFdSetSize", -2000},
    {"WellAboveFdSetSize", -2000 + 300},
};

class BadFd : public Sockets, public ::testing::WithParamInterface<BadFdCase> {};

TEST_P(BadFd, IsRefusedSilentlyAndNeverReachesTheSelectSets) {
  int fd = GetParam().fd;
  int opened = -1;
  if (fd < -1000) {
    struct rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    int want = FD_SETSIZE + (fd + 2000);
    if (rl.rlim_max <= static_cast<rlim_t>(want)) GTEST_SKIP() << "descriptor limit below " << want;
    if (rl.rlim_cur <= static_cast<rlim_t>(want)) {
      rl.rlim_cur = want + 1;
      setrlimit(RLIMIT_NOFILE, &rl);
    }
    opened = dup2(rx, want);
    ASSERT_EQ(opened, want);
    fd = want;
  }
  make_readable();
  fflush(stdout);
  ::testing::internal::CaptureStdout();
  fmessage_socket(t, SOCK_ID, fd, FSOCKET_READ | FSOCKET_WRITE);
  fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // A descriptor this high in an fd_set would write past it (AddressSanitizer
  // would report it); refused, the poll has nothing to select.
  poll_once();
  EXPECT_EQ(fmessage_find(nullptr, 0, 0, 0), 0);
  if (opened >= 0) {
    EXPECT_FALSE(fcntl(opened, F_GETFL) & O_ASYNC);
    close(opened);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadFd, ::testing::ValuesIn(kBadFds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Sockets, NotifyReachesEveryOwnerOncePerSocketInListOrder) {
  void* u = fmessage_create(record_handler, 0, nullptr);
  fmessage_socket(t, SOCK_ID, rx, FSOCKET_READ);
  fmessage_socket(u, SOCK_ID, tx, FSOCKET_READ);
  fmessage_post(nullptr, XF_NOTIFY, 5, 6);
  drain();
  // Newest watch first.
  std::vector<Delivery> want = {{u, XF_NOTIFY, 5, 6}, {t, XF_NOTIFY, 5, 6}};
  EXPECT_EQ(deliveries(), want);
}

TEST_F(Sockets, DestroyingTheOwnerDropsItsWatchesButLeavesTheSocketOpen) {
  fmessage_socket(t, SOCK_ID, rx, FSOCKET_WRITE);
  poll_once();
  fmessage_destroy(t);
  EXPECT_EQ(fmessage_find(nullptr, 0, 0, 0), 0);
  poll_once();
  EXPECT_EQ(fmessage_find(nullptr, 0, 0, 0), 0);
  EXPECT_NE(fcntl(rx, F_GETFD), -1);
}

}  // namespace
