// Clock readings and calendar texts. The wall-clock setter is replaced by a
// stand-in clock here: a test must never move the host's clock.
#include "os_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

int64_t to_ms(const struct timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TEST(OsTimer, ReadsTheCoarseMonotonicClockInWrappingMilliseconds) {
  for (int i = 0; i < 100; ++i) {
    struct timespec before, after;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &before);
    int reading = os_timer();
    clock_gettime(CLOCK_MONOTONIC_COARSE, &after);
    int lo = static_cast<int>(static_cast<uint32_t>(to_ms(before)));
    int hi = static_cast<int>(static_cast<uint32_t>(to_ms(after)));
    // Compared by signed difference, as every caller does.
    EXPECT_GE(static_cast<int>(static_cast<uint32_t>(reading) - static_cast<uint32_t>(lo)), 0);
    EXPECT_LE(static_cast<int>(static_cast<uint32_t>(reading) - static_cast<uint32_t>(hi)), 0);
  }
}

TEST(OsTimerDay, ReadsTheWallClockMinusItsOffset) {
  struct timeval before, after;
  gettimeofday(&before, nullptr);
  int reading = os_timer_day();
  gettimeofday(&after, nullptr);
  auto ms = [](const timeval& tv) {
    return static_cast<uint32_t>(static_cast<uint32_t>(tv.tv_sec) * 1000u + tv.tv_usec / 1000);
  };
  EXPECT_GE(static_cast<int>(static_cast<uint32_t>(reading) - ms(before)), 0);
  EXPECT_LE(static_cast<int>(static_cast<uint32_t>(reading) - ms(after)), 0);
}

// A wall clock that only this test moves.
int64_t fake_wall_seconds = 0;
int set_calls = 0;
bool setter_refuses = false;
int fake_monotonic(struct timespec* ts) { return clock_gettime(CLOCK_MONOTONIC_COARSE, ts); }
int fake_wall(struct timeval* tv) {
  tv->tv_sec = static_cast<time_t>(fake_wall_seconds);
  tv->tv_usec = 0;
  return 0;
}
int fake_set_wall(const struct timespec* ts) {
  ++set_calls;
  if (setter_refuses) return -1;
  fake_wall_seconds = ts->tv_sec;
  return 0;
}
const os_time_clocks kFakeClocks = {fake_monotonic, fake_wall, fake_set_wall};

class WallClock : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_wall_seconds = 1700000000;
    set_calls = 0;
    setter_refuses = false;
    os_times_offset = 0;
    os_timer_offset = 0;
    os_time_set_clocks(&kFakeClocks);
  }
  void TearDown() override {
    os_time_set_clocks(nullptr);
    os_times_offset = 0;
    os_timer_offset = 0;
  }
};

struct AdjustCase {
  const char* name;
  int off;  // how far `now` is from the clock
  int dif;
  bool sets;
};

const AdjustCase kAdjust[] = {
    {"SixAheadWithFive", 6, 5, true},     {"SixBehindWithFive", -6, 5, true},
    {"FiveAheadWithFive", 5, 5, false},   {"FiveBehindWithFive", -5, 5, false},
    {"EqualWithZero", 0, 0, false},       {"OneAheadWithZero", 1, 0, true},
    {"HourBehindWithMinute", -3600, 60, true},
};

class Adjust : public WallClock, public ::testing::WithParamInterface<AdjustCase> {};

TEST_P(Adjust, SetsTheClockOnlyWhenItIsOffByMoreThanTheAllowance) {
  const AdjustCase& c = GetParam();
  time_t before = os_times();
  os_adjust_datetime(static_cast<time_t>(fake_wall_seconds + c.off), c.dif);
  EXPECT_EQ(set_calls, c.sets ? 1 : 0);
  EXPECT_EQ(fake_wall_seconds, 1700000000 + (c.sets ? c.off : 0));
  EXPECT_EQ(os_times(), before) << "os_times is kept steady either way";
}

INSTANTIATE_TEST_SUITE_P(Cases, Adjust, ::testing::ValuesIn(kAdjust),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WallClock, StimeAnHourForwardKeepsOsTimesContinuous) {
  time_t before = os_times();
  time_t target = static_cast<time_t>(fake_wall_seconds + 3600);
  os_stime(&target);
  EXPECT_EQ(fake_wall_seconds, 1700003600);
  EXPECT_EQ(os_times(), before);
  EXPECT_EQ(os_times_offset, 3600);
  fake_wall_seconds += 10;
  EXPECT_EQ(os_times(), before + 10) << "and then follows the clock";
}

TEST_F(WallClock, ARefusedSettingLeavesTheClockAndOsTimesAlone) {
  setter_refuses = true;
  time_t before = os_times();
  time_t target = static_cast<time_t>(fake_wall_seconds - 7200);
  os_stime(&target);
  EXPECT_EQ(set_calls, 1);
  EXPECT_EQ(fake_wall_seconds, 1700000000);
  EXPECT_EQ(os_times(), before);
  EXPECT_EQ(os_times_offset, 0);
}

struct CalendarCase {
  const char* name;
  time_t t;
  long zone;  // os_timezone, seconds west of UTC
  const char* text;
  const char* text_f;
};

const CalendarCase kCalendar[] = {
    {"SecondDayOfTheEpoch", 86400, 0, "1970-01-02 00:00:00", "19700102 000000"},
    {"EightHoursEast", 1, -8 * 3600, "1970-01-01 08:00:01", "19700101 080001"},
    {"OneHourWestCrossesTheYear", 1, 3600, "1969-12-31 23:00:01", "19691231 230001"},
    {"LeapDay", 951782400, 0, "2000-02-29 00:00:00", "20000229 000000"},
    {"LargestSigned32", INT_MAX, 0, "2038-01-19 03:14:07", "20380119 031407"},
    {"Past32Bits", static_cast<time_t>(INT_MAX) + 1, 0, "2038-01-19 03:14:08", "20380119 031408"},
};

class Calendar : public ::testing::TestWithParam<CalendarCase> {
 protected:
  void TearDown() override { os_timezone = 0; }
};

TEST_P(Calendar, FormatsInTheModulesOwnZone) {
  const CalendarCase& c = GetParam();
  os_timezone = c.zone;
  EXPECT_STREQ(os_get_localtime(c.t), c.text);
  EXPECT_STREQ(os_get_localtime_f(c.t), c.text_f);
  // The two formats keep separate buffers.
  char* a = os_get_localtime(c.t);
  char* b = os_get_localtime_f(c.t);
  EXPECT_NE(a, b);
  EXPECT_STREQ(a, c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, Calendar, ::testing::ValuesIn(kCalendar),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Calendar0, ZeroMeansTheCurrentTimeNotTheEpoch) {
  os_timezone = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    time_t before = time(nullptr);
    std::string text = os_get_localtime(0);
    time_t after = time(nullptr);
    if (before != after) continue;  // a second boundary passed; try again
    EXPECT_EQ(text, std::string(os_get_localtime(before)));
    EXPECT_NE(text, "1970-01-01 00:00:00");
    return;
  }
  FAIL() << "never got a reading inside one second";
}

struct MktimeCase {
  const char* name;
  const char* system_zone;  // TZ, always without daylight saving time
  long zone;
  int year, month, day, hour, minute, second;
  time_t expected;
};

const MktimeCase kMktime[] = {
    {"EightEastOnUtcSystem", "UTC0", -28800, 1970, 1, 1, 8, 0, 0, 0},
    {"EightEastOnNineEastSystem", "XST-9", -28800, 1970, 1, 1, 8, 0, 0, 0},
    {"EightEastOnFiveWestSystem", "YST5", -28800, 1970, 1, 1, 8, 0, 0, 0},
    {"UtcOnFourteenEastSystem", "ZST-14", 0, 1970, 1, 2, 0, 0, 0, 86400},
    {"UtcLeapDay", "XST-9", 0, 2000, 2, 29, 0, 0, 0, 951782400},
    {"NormalisesAnOverflowingDay", "UTC0", 0, 1970, 1, 32, 0, 0, 0, 31 * 86400},
};

class Mktime : public ::testing::TestWithParam<MktimeCase> {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    had_tz = tz != nullptr;
    if (tz) saved_tz = tz;
  }
  void TearDown() override {
    if (had_tz)
      setenv("TZ", saved_tz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    os_timezone = 0;
  }
  bool had_tz = false;
  std::string saved_tz;
};

TEST_P(Mktime, ReadsTheCalendarTimeInTheModulesZoneWhateverTheSystemZone) {
  const MktimeCase& c = GetParam();
  setenv("TZ", c.system_zone, 1);
  tzset();
  os_timezone = c.zone;
  tm when = {};
  when.tm_year = c.year - 1900;
  when.tm_mon = c.month - 1;
  when.tm_mday = c.day;
  when.tm_hour = c.hour;
  when.tm_min = c.minute;
  when.tm_sec = c.second;
  when.tm_isdst = 0;
  EXPECT_EQ(os_mktime(&when), c.expected);
  // The round trip through os_localtime gives the same calendar time.
  time_t back = c.expected;
  tm* again = os_localtime(&back);
  EXPECT_EQ(again->tm_year, when.tm_year);
  EXPECT_EQ(again->tm_mon, when.tm_mon);
  EXPECT_EQ(again->tm_mday, when.tm_mday);
  EXPECT_EQ(again->tm_hour, when.tm_hour);
}

INSTANTIATE_TEST_SUITE_P(Cases, Mktime, ::testing::ValuesIn(kMktime),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
