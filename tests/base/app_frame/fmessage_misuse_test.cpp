// What the queue prints and returns when it is used without being started,
// and how starts and stops nest.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "fmessage.h"
#include "frame_test_util.h"

namespace {

struct MisuseCase {
  const char* name;
  std::function<int()> call;  // returns the call's result, 0 where none is due
  const char* text;
};

int sentinel;
const MisuseCase kMisuse[] = {
    {"Stop", [] { fmessage_stop(); return 0; }, "fmessage_stop( ) error\n"},
    {"Create", [] { return fmessage_create(record_handler, 0, &sentinel) ? 1 : 0; },
     "fmessage_create( ) error\n"},
    {"Ref", [] { return fmessage_ref(&sentinel) ? 1 : 0; }, "fmessage_ref( ) error\n"},
    {"Destroy", [] { fmessage_destroy(&sentinel); return 0; }, "fmessage_destroy( ) error\n"},
    {"Process", [] { return fmessage_process(); }, "fmessage_process( ) error\n"},
    {"Post", [] { fmessage_post(nullptr, XF_QUIT, 0, 0); return 0; }, "fmessage_post( ) error\n"},
    {"Send", [] { fmessage_send(nullptr, XF_QUIT, 0, 0); return fmessage_exit; },
     "fmessage_send( ) error\n"},
    {"Find", [] { return fmessage_find(nullptr, 0, 0, 0); }, "fmessage_find( ) error\n"},
    {"Clear", [] { fmessage_clear(nullptr, 0, 0, 0); return 0; }, "fmessage_clear( ) error\n"},
};

class NotStarted : public ::testing::TestWithParam<MisuseCase> {
 protected:
  void SetUp() override { fmessage_init(); }
};

TEST_P(NotStarted, PrintsItsOwnLineAndReturnsNothing) {
  fflush(stdout);
  ::testing::internal::CaptureStdout();
  int result = GetParam().call();
  fflush(stdout);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, GetParam().text);
  EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, NotStarted, ::testing::ValuesIn(kMisuse),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StartStop, OnlyTheLastOfNestedStopsTearsDown) {
  fmessage_init();
  fmessage_start();
  fmessage_start();
  void* t = fmessage_create(record_handler, 0, &sentinel);
  fmessage_post(t, 0x100, 0, 0);
  fmessage_stop();
  EXPECT_EQ(fmessage_ref(t), &sentinel) << "one start is left";
  EXPECT_EQ(fmessage_find(t, 0x100, 0, 0), 1);
  fmessage_stop();
  fflush(stdout);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(fmessage_ref(t), nullptr);
  fmessage_stop();  // one stop too many
  fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "fmessage_ref( ) error\nfmessage_stop( ) error\n");
  // A new start begins from empty lists.
  fmessage_start();
  EXPECT_EQ(fmessage_find(nullptr, 0, 0, 0), 0);
  EXPECT_EQ(fmessage_ref(t), nullptr);
  fmessage_stop();
}

}  // namespace
