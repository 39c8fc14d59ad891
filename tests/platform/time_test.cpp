// The clock of the platform layer: local and UTC time, time/localtime, and the test clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/WinTime.h"

namespace {

// Runs with a fixed zone; each test is its own process under ctest.
void UseZone(const char* tz) {
  // Setting TZ and then calling tzset makes the C library's local-time conversions use the given
  // zone.
  setenv("TZ", tz, 1);
  tzset();
}

// 2024-01-31 23:59:59.250 UTC, a Wednesday.
constexpr std::int64_t kLastSecondOfJanuary = 1706745599250;

class ClockTest : public testing::Test {
 protected:
  // Clearing the test clock after each test keeps a fixed time from leaking into a later test in
  // the same process.
  void TearDown() override { platform::SetTestClock(std::nullopt); }
};

}  // namespace

TEST_F(ClockTest, TestClockDrivesLocalAndSystemTime) {
  UseZone("UTC0");
  // The constant is in milliseconds. The 250 remainder appears in wMilliseconds, while win_time
  // returns whole seconds.
  platform::SetTestClock(kLastSecondOfJanuary);
  SYSTEMTIME t{};
  GetLocalTime(&t);
  EXPECT_EQ(t.wYear, 2024);
  EXPECT_EQ(t.wMonth, 1);
  EXPECT_EQ(t.wDay, 31);
  // wDayOfWeek counts from Sunday as 0, so 3 is Wednesday.
  EXPECT_EQ(t.wDayOfWeek, 3);
  EXPECT_EQ(t.wHour, 23);
  EXPECT_EQ(t.wMinute, 59);
  EXPECT_EQ(t.wSecond, 59);
  EXPECT_EQ(t.wMilliseconds, 250);
  EXPECT_EQ(win_time(nullptr), 1706745599);

  // One second later the day and the month change, without waiting.
  platform::SetTestClock(kLastSecondOfJanuary + 1000);
  GetLocalTime(&t);
  EXPECT_EQ(t.wMonth, 2);
  EXPECT_EQ(t.wDay, 1);
  EXPECT_EQ(t.wHour, 0);
  std::time_t stored = 0;
  EXPECT_EQ(win_time(&stored), 1706745600);
  EXPECT_EQ(stored, 1706745600);
}

TEST_F(ClockTest, LocalTimeFollowsTheZoneAndSystemTimeStaysUtc) {
  // The POSIX zone "CST-8" is eight hours ahead of UTC because the sign is inverted, so 23:59:59
  // UTC on the 31st is 07:59:59 on February 1st locally.
  UseZone("CST-8");
  platform::SetTestClock(kLastSecondOfJanuary);
  SYSTEMTIME local{};
  SYSTEMTIME utc{};
  GetLocalTime(&local);
  GetSystemTime(&utc);
  EXPECT_EQ(utc.wDay, 31);
  EXPECT_EQ(utc.wHour, 23);
  EXPECT_EQ(local.wMonth, 2);
  EXPECT_EQ(local.wDay, 1);
  EXPECT_EQ(local.wHour, 7);

  const std::time_t now = win_time(nullptr);
  const std::tm* tm = win_localtime(&now);
  ASSERT_NE(tm, nullptr);
  EXPECT_EQ(tm->tm_hour, 7);
  EXPECT_EQ(tm->tm_mday, 1);
  EXPECT_EQ(win_localtime(nullptr), nullptr);
}

TEST_F(ClockTest, LocaltimeResultsArePerThread) {
  UseZone("UTC0");
  const std::time_t early = 0;                     // 1970-01-01 00:00
  const std::time_t later = 86400 * 3 + 3600 * 5;  // 1970-01-04 05:00
  const std::tm* mine = win_localtime(&early);
  int otherHour = -1;
  // The other thread's call must not overwrite the result `mine` points to; reading mine after the
  // join checks that.
  std::thread([&] { otherHour = win_localtime(&later)->tm_hour; }).join();
  EXPECT_EQ(otherHour, 5);
  EXPECT_EQ(mine->tm_hour, 0);
  EXPECT_EQ(mine->tm_mday, 1);
}

TEST_F(ClockTest, WithoutTestClockTheSystemClockIsUsed) {
  platform::SetTestClock(kLastSecondOfJanuary);
  platform::SetTestClock(std::nullopt);
  // The two std::time calls bracket win_time, showing that no fixed time remains after nullopt.
  const std::time_t before = std::time(nullptr);
  const std::time_t now = win_time(nullptr);
  EXPECT_GE(now, before);
  EXPECT_LE(now, std::time(nullptr));
}
