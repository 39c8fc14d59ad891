// The clock of the layer: the real-time clock or the test clock, and the calls reading it.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>

#include "platform/WinTime.h"

namespace platform {
namespace {

// The test clock in milliseconds; kNoTestClock while the system clock is used.
constexpr std::int64_t kNoTestClock = std::numeric_limits<std::int64_t>::min();
// Atomic, so SetTestClock on one thread and NowUnixMillis on another need no lock; a set test
// clock stays frozen until it is set again.
std::atomic<std::int64_t> g_testClock{kNoTestClock};

struct Instant {
  std::time_t seconds;
  int millis;
};

// Floored split, so millis stays in 0..999 even before 1970: -1500 ms gives seconds -1 and rest
// -500, corrected to seconds -2 and millis 500.
Instant Now() {
  const std::int64_t ms = NowUnixMillis();
  std::int64_t seconds = ms / 1000;
  std::int64_t rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  return {static_cast<std::time_t>(seconds), static_cast<int>(rest)};
}

// std::tm counts years from 1900 and months from 0, SYSTEMTIME from 1; day of week 0 is Sunday in
// both.
void Fill(const std::tm& tm, int millis, LPSYSTEMTIME out) {
  out->wYear = static_cast<WORD>(tm.tm_year + 1900);
  out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  out->wDay = static_cast<WORD>(tm.tm_mday);
  out->wHour = static_cast<WORD>(tm.tm_hour);
  out->wMinute = static_cast<WORD>(tm.tm_min);
  out->wSecond = static_cast<WORD>(tm.tm_sec);
  out->wMilliseconds = static_cast<WORD>(millis);
}

}  // namespace

// An empty optional stores kNoTestClock and returns to the real-time clock, so a test clock of
// exactly that value cannot be set.
void SetTestClock(std::optional<std::int64_t> unixMillis) {
  g_testClock.store(unixMillis ? *unixMillis : kNoTestClock);
}

std::int64_t NowUnixMillis() {
  const std::int64_t test = g_testClock.load();
  if (test != kNoTestClock) return test;
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // Sub-millisecond nanoseconds are truncated: 999999999 ns adds 999.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace platform

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime == nullptr) return;
  // Both calls go through Now, so a test clock moves them too.
  const platform::Instant now = platform::Now();
  std::tm tm{};
  ::localtime_r(&now.seconds, &tm);
  platform::Fill(tm, now.millis, lpSystemTime);
}

void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  if (lpSystemTime == nullptr) return;
  const platform::Instant now = platform::Now();
  std::tm tm{};
  ::gmtime_r(&now.seconds, &tm);
  platform::Fill(tm, now.millis, lpSystemTime);
}

std::time_t win_time(std::time_t* t) {
  const std::time_t seconds = platform::Now().seconds;
  if (t != nullptr) *t = seconds;
  return seconds;
}

// Per-thread buffer: the pointer stays valid until the same thread calls again.
struct tm* win_localtime(const std::time_t* t) {
  thread_local std::tm result{};
  if (t == nullptr) return nullptr;
  return ::localtime_r(t, &result);
}
