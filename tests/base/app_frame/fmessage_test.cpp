// Targets and the queue, with the framework really started (signal pacing
// armed) but its pacing signals held back so that queue contents are exact.
#include "fmessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "fmessage_socket.h"
#include "fmessage_timer.h"
#include "frame_test_util.h"

namespace {

class Queue : public FrameworkTest {};

TEST_F(Queue, DeliversPostsInPostOrderWithAFrameworkMessageBetweenThem) {
  void* t = fmessage_create(record_handler, 0, nullptr);
  void* ticked = fmessage_create(record_handler, FMESSAGE_SIGIO, nullptr);
  fmessage_post(t, 0x100, 1, 11);
  fmessage_post(nullptr, XF_TIMER, 0, 0);
  fmessage_post(t, 0x100, 2, 22);
  EXPECT_EQ(fmessage_process(), 1);
  EXPECT_EQ(fmessage_process(), 1);
  EXPECT_EQ(fmessage_process(), 1);
  std::vector<Delivery> want = {
      {t, 0x100, 1, 11}, {ticked, XF_SIGIO, 0, 0}, {t, 0x100, 2, 22}};
  EXPECT_EQ(deliveries(), want);
  EXPECT_EQ(fmessage_process(), 0);
}

TEST_F(Queue, DestroyDropsTheTargetsQueuedMessagesAndLaterPostsToIt) {
  void* gone = fmessage_create(record_handler, 0, nullptr);
  void* kept = fmessage_create(record_handler, 0, nullptr);
  fmessage_post(gone, 0x100, 1, 0);
  fmessage_post(kept, 0x100, 2, 0);
  fmessage_destroy(gone);
  EXPECT_EQ(fmessage_find(gone, 0, 0, 0), 0);
  EXPECT_EQ(fmessage_ref(gone), nullptr);
  fmessage_post(gone, 0x100, 3, 0);  // to a handle that no longer exists
  drain();
  std::vector<Delivery> want = {{kept, 0x100, 2, 0}};
  EXPECT_EQ(deliveries(), want);
}

TEST_F(Queue, RefReturnsTheCreatorsReferenceOfLiveTargetsOnly) {
  int a = 0, b = 0;
  void* ta = fmessage_create(record_handler, 0, &a);
  void* tb = fmessage_create(record_handler, 0, &b);
  EXPECT_EQ(fmessage_ref(ta), &a);
  EXPECT_EQ(fmessage_ref(tb), &b);
  EXPECT_EQ(fmessage_ref(&a), nullptr);  // not a target handle
  fmessage_destroy(ta);
  EXPECT_EQ(fmessage_ref(ta), nullptr);
  EXPECT_EQ(fmessage_ref(tb), &b);
}

TEST_F(Queue, ExitStateRefusesPostsFreesXfFreeBlocksAndStillDeliversQueuedOnes) {
  void* t = fmessage_create(record_handler, 0, nullptr);
  fmessage_post(t, 0x100, 1, 0);
  fmessage_post(nullptr, XF_QUIT, 0, 0);
  fmessage_post(t, 0x100, 2, 0);
  EXPECT_EQ(fmessage_process(), 1);
  EXPECT_EQ(fmessage_process(), 2);  // XF_QUIT delivered
  // Refused: the block must be freed at once (AddressSanitizer reports it otherwise).
  fmessage_post(nullptr, XF_FREE, reinterpret_cast<WPARAM>(malloc(64)), 0);
  fmessage_post(t, 0x100, 3, 0);
  EXPECT_EQ(fmessage_process(), 2);  // the message queued before the quit
  EXPECT_EQ(fmessage_process(), 2);  // queue empty, still the exit state
  std::vector<Delivery> want = {{t, 0x100, 1, 0}, {t, 0x100, 2, 0}};
  EXPECT_EQ(deliveries(), want);
  EXPECT_EQ(fmessage_find(nullptr, 0, 0, 0), 0);
  // Sending bypasses the exit state.
  fmessage_send(t, 0x100, 4, 0);
  EXPECT_EQ(deliveries().back(), (Delivery{t, 0x100, 4, 0}));
}

TEST_F(Queue, SendingQuitSetsTheExitStateWithoutQueueing) {
  fmessage_send(nullptr, XF_QUIT, 0, 0);
  EXPECT_EQ(fmessage_exit, 2);
  EXPECT_EQ(fmessage_find(nullptr, 0, 0, 0), 0);
  EXPECT_EQ(fmessage_process(), 2);
}

TEST_F(Queue, XfFreeBlocksAreFreedWhenDeliveredClearedOrLeftAtStop) {
  // Each path frees its block exactly once; AddressSanitizer reports a leak
  // or a double free otherwise.
  void* t = fmessage_create(record_handler, 0, nullptr);
  fmessage_post(nullptr, XF_FREE, reinterpret_cast<WPARAM>(malloc(16)), 0);
  EXPECT_EQ(fmessage_process(), 1);
  fmessage_post(nullptr, XF_FREE, reinterpret_cast<WPARAM>(malloc(16)), 0);
  fmessage_clear(nullptr, XF_FREE, 0, 0);
  EXPECT_EQ(fmessage_find(nullptr, XF_FREE, 0, 0), 0);
  // Left queued, to a target too: the last stop frees the block whatever the target.
  fmessage_post(t, XF_FREE, reinterpret_cast<WPARAM>(malloc(16)), 0);
  fmessage_post(nullptr, XF_FREE, reinterpret_cast<WPARAM>(malloc(16)), 0);
  EXPECT_EQ(fmessage_find(nullptr, XF_FREE, 0, 0), 1);
}

int nested_result = -1;
void nesting_handler(void* who, UINT msgid, WPARAM wparam, LPARAM lparam) {
  record_handler(who, msgid, wparam, lparam);
  if (msgid == 1) nested_result = fmessage_process();
}

TEST_F(Queue, ProcessCalledFromAHandlerIsRefusedAndDeliversNothing) {
  void* t = fmessage_create(nesting_handler, 0, nullptr);
  fmessage_post(t, 1, 0, 0);
  fmessage_post(t, 2, 0, 0);
  EXPECT_EQ(fmessage_process(), 1);
  EXPECT_EQ(nested_result, 0);
  ASSERT_EQ(deliveries().size(), 1u);
  EXPECT_EQ(fmessage_find(t, 2, 0, 0), 1);
  EXPECT_EQ(fmessage_process(), 1);
  EXPECT_EQ(deliveries().size(), 2u);
}

TEST_F(Queue, EmptyQueueWithoutSignalsPostsNothingAndReturnsZero) {
  // A tick that fired before the signals were held may still be turned into
  // one XF_TIMER; after that, with no signal arriving, nothing is posted.
  drain();
  EXPECT_EQ(fmessage_process(), 0);
  EXPECT_EQ(fmessage_process(), 0);
  EXPECT_EQ(fmessage_find(nullptr, 0, 0, 0), 0);
}

TEST_F(Queue, FindOfAllZeroTellsWhetherTheQueueHoldsAnything) {
  drain();
  EXPECT_EQ(fmessage_find(nullptr, 0, 0, 0), 0);
  fmessage_post(nullptr, 0x7777, 0, 0);
  EXPECT_EQ(fmessage_find(nullptr, 0, 0, 0), 1);
  fmessage_clear(nullptr, 0, 0, 0);
  EXPECT_EQ(fmessage_find(nullptr, 0, 0, 0), 0);
}

TEST_F(Queue, DestroyOfNullEmptiesTheQueueDropsAllWatchesAndCancelsTargetlessTimers) {
  FakeClock clock(5000);
  int ref = 0;
  void* t = fmessage_create(record_handler, 0, &ref);
  fmessage_post(t, 0x100, 1, 0);
  fmessage_post(nullptr, 0x7777, 0, 0);
  int s = udp_loopback();
  ASSERT_GE(s, 0);
  fmessage_socket(t, XF_SOCKET + 1, s, FSOCKET_WRITE);
  fmessage_timer(nullptr, 0x42, 100, 0);
  fmessage_timer(t, 0x43, 100, 0);
  fmessage_destroy(nullptr);
  EXPECT_EQ(fmessage_find(nullptr, 0, 0, 0), 0);
  EXPECT_EQ(fmessage_ref(t), &ref) << "destroying null destroys no target";
  clock.advance(101);
  fmessage_socket_sigio();  // the watch is gone: no write readiness
  fmessage_timer_sigio();   // only the timer of t is left
  EXPECT_EQ(fmessage_find(nullptr, 0x42, 0, 0), 0);
  EXPECT_EQ(fmessage_find(t, 0x43, 100, 0), 1);
  EXPECT_EQ(fmessage_find(t, XF_SOCKET + 1, 0, 0), 0);
  close(s);
}

struct FilterCase {
  const char* name;
  int who;  // index into the targets, -1 = null
  UINT msgid;
  WPARAM wparam;
  LPARAM lparam;
  int found;
  int left_after_clear;
};

// Queue of every case: (t0,1,10,100) (t0,2,20,200) (t1,1,10,200) (null,XF_NOTIFY,0,0)
const FilterCase kFilters[] = {
    {"AllZeroMatchesAnything", -1, 0, 0, 0, 1, 0},
    {"TargetOnly", 0, 0, 0, 0, 1, 2},
    {"IdOnlyAcrossTargets", -1, 1, 0, 0, 1, 2},
    {"IdAndTarget", 1, 1, 0, 0, 1, 3},
    {"WparamOnly", -1, 0, 20, 0, 1, 3},
    {"LparamOnly", -1, 0, 0, 200, 1, 2},
    {"AllFourExact", 0, 2, 20, 200, 1, 3},
    {"OneFieldWrong", 0, 2, 20, 100, 0, 4},
    {"UnknownId", -1, 9, 0, 0, 0, 4},
    {"TargetWithoutMessages", 2, 0, 0, 0, 0, 4},
    {"FrameworkIdWithNullTarget", -1, XF_NOTIFY, 0, 0, 1, 3},
};

class Filter : public Queue, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(Filter, FindAndClearAgreeOnWhichMessagesMatch) {
  const FilterCase& c = GetParam();
  void* t[3];
  for (void*& x : t) x = fmessage_create(record_handler, 0, nullptr);
  fmessage_post(t[0], 1, 10, 100);
  fmessage_post(t[0], 2, 20, 200);
  fmessage_post(t[1], 1, 10, 200);
  fmessage_post(nullptr, XF_NOTIFY, 0, 0);
  void* who = c.who < 0 ? nullptr : t[c.who];
  EXPECT_EQ(fmessage_find(who, c.msgid, c.wparam, c.lparam), c.found);
  fmessage_clear(who, c.msgid, c.wparam, c.lparam);
  EXPECT_EQ(fmessage_find(who, c.msgid, c.wparam, c.lparam), 0);
  int left = 0;
  while (fmessage_find(nullptr, 0, 0, 0)) {
    fmessage_process();
    ++left;
  }
  EXPECT_EQ(left, c.left_after_clear);
}

INSTANTIATE_TEST_SUITE_P(Cases, Filter, ::testing::ValuesIn(kFilters),
                         [](const auto& info) { return std::string(info.param.name); });

// Direct XF_SIGIO walk: handlers that destroy targets while it runs.
std::vector<void*> walk_targets;
std::vector<int> walk_victims;  // indices into walk_targets destroyed by the first call
void destroying_handler(void* who, UINT msgid, WPARAM wparam, LPARAM lparam) {
  record_handler(who, msgid, wparam, lparam);
  if (msgid != XF_SIGIO) return;
  std::vector<int> victims;
  victims.swap(walk_victims);  // only the first call destroys
  for (int i : victims) fmessage_destroy(walk_targets[i]);
}

struct WalkCase {
  const char* name;
  std::vector<int> victims;  // destroyed from inside the first call (index 2 is called first)
  std::vector<int> called;   // targets called, in order
};

const WalkCase kWalks[] = {
    {"ItselfOnly", {2}, {2, 1, 0}},
    {"TheNextOne", {1}, {2, 0}},
    {"EveryOtherTarget", {1, 0}, {2}},
    {"ItselfAndTheRest", {2, 1, 0}, {2}},
    {"TheLastOneFirst", {0, 2}, {2, 1}},
};

class Walk : public Queue, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(Walk, TargetsDestroyedDuringTheDirectCallAreNeitherCalledNorTouched) {
  const WalkCase& c = GetParam();
  walk_targets.clear();
  for (int i = 0; i < 3; ++i)
    walk_targets.push_back(fmessage_create(destroying_handler, FMESSAGE_SIGIO, nullptr));
  walk_victims = c.victims;
  fmessage_send(nullptr, XF_SIGIO, 0, 0);
  std::vector<Delivery> want;
  for (int i : c.called) want.push_back({walk_targets[i], XF_SIGIO, 0, 0});
  EXPECT_EQ(deliveries(), want);
  for (int i : c.victims) EXPECT_EQ(fmessage_ref(walk_targets[i]), nullptr);
  // The survivors are still called by the next walk; the destroyed ones never again.
  deliveries().clear();
  fmessage_send(nullptr, XF_SIGIO, 0, 0);
  size_t survivors = 3 - c.victims.size();
  EXPECT_EQ(deliveries().size(), survivors);
}

INSTANTIATE_TEST_SUITE_P(Cases, Walk, ::testing::ValuesIn(kWalks),
                         [](const auto& info) { return std::string(info.param.name); });

void* created_in_walk = nullptr;
void creating_handler(void* who, UINT msgid, WPARAM wparam, LPARAM lparam) {
  record_handler(who, msgid, wparam, lparam);
  if (!created_in_walk) created_in_walk = fmessage_create(record_handler, FMESSAGE_SIGIO, nullptr);
}

TEST_F(Queue, ATargetCreatedDuringTheDirectCallIsCalledFromTheNextWalkOn) {
  created_in_walk = nullptr;
  void* t = fmessage_create(creating_handler, FMESSAGE_SIGIO, nullptr);
  fmessage_send(nullptr, XF_SIGIO, 0, 0);
  ASSERT_NE(created_in_walk, nullptr);
  std::vector<Delivery> first = {{t, XF_SIGIO, 0, 0}};
  EXPECT_EQ(deliveries(), first);
  fmessage_send(nullptr, XF_SIGIO, 0, 0);
  std::vector<Delivery> both = {{t, XF_SIGIO, 0, 0}, {created_in_walk, XF_SIGIO, 0, 0},
                                {t, XF_SIGIO, 0, 0}};
  EXPECT_EQ(deliveries(), both);
}

void stopping_handler(void* who, UINT msgid, WPARAM wparam, LPARAM lparam) {
  record_handler(who, msgid, wparam, lparam);
  if (msgid == XF_SIGIO) fmessage_stop();
}

TEST_F(Queue, StoppingFromInsideTheDirectCallEndsTheWalkSafely) {
  fmessage_start();  // a second start, so that the handler's stop is the last one
  fmessage_stop();   // back to one: the handler's stop tears down
  void* a = fmessage_create(record_handler, FMESSAGE_SIGIO, nullptr);
  void* b = fmessage_create(stopping_handler, FMESSAGE_SIGIO, nullptr);
  fmessage_send(nullptr, XF_SIGIO, 0, 0);
  std::vector<Delivery> want = {{b, XF_SIGIO, 0, 0}};
  EXPECT_EQ(deliveries(), want) << "a target freed by the stop is not called";
  (void)a;
  fmessage_start();  // TearDown stops once more
}

}  // namespace
