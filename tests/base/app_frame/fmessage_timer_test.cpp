// Timers against a clock that the test moves, so deadlines, the catch-up
// rule and the 32-bit wrap are checked exactly. The check runs as it does in
// the loop: by delivering XF_TIMER.
#include "fmessage_timer.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "frame_test_util.h"

namespace {

class Timers : public FrameworkTest {
 protected:
  void SetUp() override {
    FrameworkTest::SetUp();
    drain();  // a tick from before the hold
    deliveries().clear();
    t = fmessage_create(record_handler, 0, nullptr);
  }
  // One framework tick at the fake clock's time; returns the messages it produced.
  std::vector<Delivery> tick() {
    deliveries().clear();
    fmessage_send(nullptr, XF_TIMER, 0, 0);
    drain();
    return deliveries();
  }
  void* t = nullptr;
};

constexpr UINT ID = XF_TIMER + 0x100;

TEST_F(Timers, FirstMessageComesAtTheFirstTickPastThePeriodThenKeepsPhase) {
  FakeClock clock(1000000);
  fmessage_timer(t, ID, 3000, 77);
  EXPECT_TRUE(tick().empty()) << "never at once";
  clock.advance(3000);
  EXPECT_TRUE(tick().empty()) << "due only when the clock is later than the deadline";
  clock.advance(15);
  std::vector<Delivery> one = {{t, ID, 3000, 77}};
  EXPECT_EQ(tick(), one);
  // Ticks arrive 20 ms apart: the next deadline is 3000 after the first one,
  // not after the tick that found it.
  clock.advance(2980);  // 1000000 + 5995
  EXPECT_TRUE(tick().empty());
  clock.advance(6);  // 6001 past the set
  EXPECT_EQ(tick(), one);
}

TEST_F(Timers, SettingAgainKeepsOneTimerWithTheNewPeriodAndMarkCountedFromTheSecondCall) {
  FakeClock clock(50000);
  fmessage_timer(t, ID, 1000, 1);
  clock.advance(500);
  fmessage_timer(t, ID, 2000, 2);
  clock.advance(1501);  // past the first deadline, not yet past the second
  EXPECT_TRUE(tick().empty());
  clock.advance(500);
  std::vector<Delivery> one = {{t, ID, 2000, 2}};
  EXPECT_EQ(tick(), one);
}

TEST_F(Timers, AStalledTimerPostsExactlyElevenThenFiresAtTheNextTickThenRunsOnItsPeriod) {
  FakeClock clock(0);
  fmessage_timer(t, ID, 100, 0);
  clock.advance(30 * 100 + 1);  // thirty periods without a tick
  EXPECT_EQ(tick().size(), 11u);
  clock.advance(20);
  EXPECT_EQ(tick().size(), 1u) << "deadline was set to the check time";
  clock.advance(60);
  EXPECT_TRUE(tick().empty());
  clock.advance(40);
  EXPECT_EQ(tick().size(), 1u);
}

TEST_F(Timers, ElevenRuleCountsPerTimer) {
  FakeClock clock(0);
  void* u = fmessage_create(record_handler, 0, nullptr);
  fmessage_timer(t, ID, 100, 0);
  fmessage_timer(u, ID, 1000, 0);
  clock.advance(3001);
  std::vector<Delivery> got = tick();
  size_t to_t = 0, to_u = 0;
  for (const Delivery& d : got) (d.who == t ? to_t : to_u)++;
  EXPECT_EQ(to_t, 11u);
  EXPECT_EQ(to_u, 3u);
}

struct WrapCase {
  const char* name;
  uint64_t start_ms;  // true clock at the set; os_timer reads it modulo 2^32
  UINT period;
};

const WrapCase kWraps[] = {
    {"SignChangeJustAfterSet", (1ull << 31) - 10, 1000},
    {"SignChangeJustBeforeDeadline", (1ull << 31) - 995, 1000},
    {"DeadlineExactlyAtSignChange", (1ull << 31) - 1000, 1000},
    {"FullWrapOfTheCounter", (1ull << 32) - 300, 1000},
    {"LongPeriodAcrossTheWrap", (1ull << 32) - 5000, 60000},
    {"NoWrapForComparison", 1000000, 1000},
};

class Wrap : public Timers, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(Wrap, TheClocksWrapNeitherDelaysNorHastensTheTimer) {
  FakeClock clock(GetParam().start_ms);
  UINT period = GetParam().period;
  fmessage_timer(t, ID, period, 0);
  clock.advance(period);
  EXPECT_TRUE(tick().empty());
  clock.advance(1);
  EXPECT_EQ(tick().size(), 1u);
  clock.advance(period - 1);
  EXPECT_TRUE(tick().empty());
  clock.advance(1);
  EXPECT_EQ(tick().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Wrap, ::testing::ValuesIn(kWraps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OsTimerWrap, ADifferenceAcrossTheWrapIsTheElapsedTime) {
  FakeClock clock((1ull << 31) - 400);
  int before = os_timer();
  EXPECT_EQ(before, INT_MAX - 399);
  clock.advance(1000);
  int after = os_timer();
  EXPECT_LT(after, 0);
  EXPECT_EQ(static_cast<int>(static_cast<unsigned>(after) - static_cast<unsigned>(before)), 1000);
}

struct CancelCase {
  const char* name;
  int who;  // 0 = t, 1 = u, -1 = null
  UINT msgid;
  UINT msec;
  std::vector<int> left;  // which of the four timers still post (indices below)
};

// Timers: 0 = (t, A), 1 = (t, B), 2 = (u, A), 3 = (null, A)
constexpr UINT A = 0x4000A000, B = 0x4000B000;
const CancelCase kCancels[] = {
    {"OneTimerOfATarget", 0, A, 0, {1, 2, 3}},
    {"IdZeroWithAPeriodCancelsAllOfTheTarget", 0, 0, 500, {2, 3}},
    {"IdAndPeriodZero", 1, 0, 0, {0, 1, 3}},
    {"NullTargetMatchesOnlyTargetlessTimers", -1, A, 0, {0, 1, 2}},
    {"NullTargetAndIdZero", -1, 0, 0, {0, 1, 2}},
    {"OtherTargetsTimerWithTheSameId", 1, A, 0, {0, 1, 3}},
    {"UnknownIdCancelsNothing", 0, 0x4000C000, 0, {0, 1, 2, 3}},
};

class Cancel : public Timers, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(Cancel, CancelsExactlyTheMatchingTimers) {
  FakeClock clock(10000);
  void* u = fmessage_create(record_handler, 0, nullptr);
  void* owners[] = {t, t, u, nullptr};
  UINT ids[] = {A, B, A, A};
  // Each timer's mark is its index + 1, so its message can be told apart in the queue.
  for (int i = 0; i < 4; ++i) fmessage_timer(owners[i], ids[i], 100, i + 1);
  const CancelCase& c = GetParam();
  fmessage_timer(c.who < 0 ? nullptr : owners[c.who == 0 ? 0 : 2], c.msgid, c.msec, 0);
  clock.advance(101);
  fmessage_send(nullptr, XF_TIMER, 0, 0);
  std::vector<int> left;
  for (int i = 0; i < 4; ++i)
    if (fmessage_find(owners[i], ids[i], 100, i + 1)) left.push_back(i);
  EXPECT_EQ(left, c.left);
}

INSTANTIATE_TEST_SUITE_P(Cases, Cancel, ::testing::ValuesIn(kCancels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Timers, ATargetlessQuitTimerEndsTheLoopWhenItFires) {
  FakeClock clock(0);
  fmessage_timer(nullptr, XF_QUIT, 200, 0);
  fmessage_send(nullptr, XF_TIMER, 0, 0);
  EXPECT_EQ(fmessage_process(), 0);
  clock.advance(201);
  fmessage_send(nullptr, XF_TIMER, 0, 0);
  EXPECT_EQ(fmessage_process(), 2);
}

TEST_F(Timers, DestroyingTheTargetCancelsItsTimersButQueuedMessagesFollowTheQueueRules) {
  FakeClock clock(0);
  void* u = fmessage_create(record_handler, 0, nullptr);
  fmessage_timer(t, ID, 100, 0);
  fmessage_timer(u, ID, 100, 0);
  fmessage_destroy(t);
  clock.advance(101);
  std::vector<Delivery> want = {{u, ID, 100, 0}};
  EXPECT_EQ(tick(), want);
}

TEST_F(Timers, APeriodOfTwoToTheThirtyFirstIsClampedInsteadOfFiringAtOnce) {
  FakeClock clock(0);
  fmessage_timer(t, ID, 0x80000000u, 0);
  clock.advance(20);
  EXPECT_TRUE(tick().empty());
  clock.advance(static_cast<uint64_t>(INT_MAX) - 20 + 1);
  std::vector<Delivery> one = {{t, ID, INT_MAX, 0}};
  EXPECT_EQ(tick(), one);
}

}  // namespace
