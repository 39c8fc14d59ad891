// Local and UTC time, with a clock that tests can set.
//
// Every call here reads one clock: the system's real-time clock, or the test clock while one is
// set with platform::SetTestClock, so that code depending on days and hours is tested without
// waiting. The local time zone is the process's (TZ). Threading: all calls are thread-safe.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

#include "platform/WinTypes.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1 to 12
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;        // 1 to 31
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// The current local time.
void GetLocalTime(LPSYSTEMTIME lpSystemTime);

// The current time in UTC.
void GetSystemTime(LPSYSTEMTIME lpSystemTime);

// The C runtime's time(): seconds since 1970-01-01 UTC, also stored in *t when t is not null.
std::time_t win_time(std::time_t* t);

// The C runtime's localtime(): the broken-down local time of *t in a per-thread record, so
// threads do not overwrite each other's result; null when t is null or out of range.
struct tm* win_localtime(const std::time_t* t);

namespace platform {

// Sets the test clock to a fixed instant, in milliseconds since 1970-01-01 UTC, or (nullopt)
// returns to the system clock. The clock stays where it is set until it is set again.
void SetTestClock(std::optional<std::int64_t> unixMillis);

// The clock's current instant in milliseconds since 1970-01-01 UTC.
std::int64_t NowUnixMillis();

}  // namespace platform
