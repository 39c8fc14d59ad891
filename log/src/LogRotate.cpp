// File rotation: by size (numbered names, searched for a free one) and per day or hour (dated
// names of the period that ends). Every rotation holds the machine-wide rotation lock, so two
// writers of one file, in one process or in several, never rename it at the same time.
// Threading: one thread per handle; the lock serialises rotations across handles and processes.
#include <climits>
#include <cstdio>
#include <cstring>

#include "LogHandle.h"
#include "LogRotateLock.h"

namespace {

constexpr int kOpenOnceOptions = LOG_OPTION_CHANGE_TEST | LOG_OPTION_OPEN_ONCE;

// A file held open is closed first, so that the next line opens the file at the path anew.
int CloseBeforeRotation(LOG* log) {
  if (log->opened == 1 && (log->options & kOpenOnceOptions) != 0) {
    if (log->closeOnceFunc != nullptr) {
      int r = log->closeOnceFunc(log, &log->openContext);
      if (r != 0) return r;
    }
    log->opened = 0;
  }
  return 0;
}

// The rotations running on this thread, innermost first. A rotation calls the host's callbacks,
// and a callback may write a line through the very handle that is rotating; that line must not
// start another rotation of the handle, which would rename the file under the running one and call
// the callback again without end.
struct RunningRotation {
  const LOG* log;
  const RunningRotation* outer;
};
thread_local const RunningRotation* t_runningRotations = nullptr;

class RotationScope {
 public:
  explicit RotationScope(const LOG* log) : entry_{log, t_runningRotations} {
    t_runningRotations = &entry_;
  }
  ~RotationScope() { t_runningRotations = entry_.outer; }
  RotationScope(const RotationScope&) = delete;
  RotationScope& operator=(const RotationScope&) = delete;

  static bool IsRotating(const LOG* log) {
    for (const RunningRotation* r = t_runningRotations; r != nullptr; r = r->outer) {
      if (r->log == log) return true;
    }
    return false;
  }

 private:
  RunningRotation entry_;
};

// Formats a rotated name into `name` (257 bytes); false when it would exceed 256 characters.
bool FormatName(char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool FormatName(char* name, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(name, zulog::kPathMax + 1, format, args);
  va_end(args);
  return length >= 0 && length <= zulog::kPathMax;
}

// "app.log" with the period 2024-01-31 23h => "app.log.20240131" or "app.log.20240131_23".
bool PeriodName(const LOG* log, bool hourly, char* name) {
  const LogTimeFields& period = log->lastRotatePeriod.fields;
  if (hourly) {
    return FormatName(name, "%s.%04d%02d%02d_%02d", log->path, period.year + 1900,
                      period.month + 1, period.day, period.hour);
  }
  return FormatName(name, "%s.%04d%02d%02d", log->path, period.year + 1900, period.month + 1,
                    period.day);
}

void FillLineTime(LOG* log) {
  LogClock& now = log->lineTime;
  if (now.seconds == 0) now.seconds = static_cast<int>(win_time(nullptr));
  if (now.fields.day == 0) {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    now.fields.year = local.wYear - 1900;
    now.fields.month = local.wMonth - 1;
    now.fields.day = local.wDay;
    now.fields.hour = local.wHour;
    now.fields.minute = local.wMinute;
    now.fields.second = local.wSecond;
  }
}

int RotatePerPeriod(LOG* log, bool hourly) {
  if (RotationScope::IsRotating(log)) return 0;
  RotationScope scope(log);
  int r = CloseBeforeRotation(log);
  if (r != 0) return r;
  RotateLockGuard lock(log->rotateLock);
  if (!lock.ok()) return LOG_ERR_LOCK;
  FillLineTime(log);
  LogClock& last = log->lastRotatePeriod;
  // A copy: a line written by the callback ends by clearing the handle's line time.
  const LogClock now = log->lineTime;
  if (last.seconds == 0 || last.fields.day == 0) {
    last = now;
    return 0;
  }
  if (now.seconds == last.seconds) return 0;
  if (now.fields.year == last.fields.year && now.fields.month == last.fields.month &&
      now.fields.day == last.fields.day && (!hourly || now.fields.hour == last.fields.hour)) {
    return 0;
  }
  char name[zulog::kPathMax + 1];
  if (!PeriodName(log, hourly, name)) return LOG_ERR_LOCK;
  // A failed rename is silent: the file goes on growing under its own name.
  MoveFileExA(log->path, name, 0);
  if (log->afterRotateFunc != nullptr) log->afterRotateFunc(log, name);
  last = now;
  // A line that the callback wrote opened the file again; the next line opens it anew.
  CloseBeforeRotation(log);
  return 0;
}

}  // namespace

int RotateLogFileBySize(LOG* log, int lineLength) {
  if (RotationScope::IsRotating(log)) return 0;
  RotationScope scope(log);
  int r = CloseBeforeRotation(log);
  if (r != 0) return r;
  RotateLockGuard lock(log->rotateLock);
  if (!lock.ok()) return LOG_ERR_LOCK;
  if (win_stat(log->path, &log->fileStatus) != 0) return LOG_ERR_LOCK;
  long long size = static_cast<long long>(log->fileStatus.st_size);
  if (size < log->rotateSize) {
    // Lines until the next check: the room left over this line's length, spread by the pressure
    // factor so that the check still comes in time when later lines are longer.
    long long length = lineLength > 0 ? lineLength : 1;
    long long factor = log->pressureFactor > 0 ? log->pressureFactor : 1;
    long long skip = (log->rotateSize - size) / length / factor + 1;
    log->skipCount = skip > INT_MAX ? INT_MAX : static_cast<int>(skip);
    return 0;
  }
  char name[zulog::kPathMax + 1];
  bool found = false;
  for (int tries = 0; tries < log->maxFileNumber && !found; ++tries) {
    if (log->nextFileNumber > log->maxFileNumber || log->nextFileNumber < 1) {
      log->nextFileNumber = 1;
    }
    if (!FormatName(name, "%s.%d", log->path, log->nextFileNumber)) return LOG_ERR_LOCK;
    char candidate[zulog::kPathMax + 1];
    std::memcpy(candidate, name, sizeof(candidate));
    if (log->beforeRotateFunc != nullptr) log->beforeRotateFunc(log, candidate);
    if (!PathFileExistsA(candidate)) {
      found = true;
    } else {
      ++log->nextFileNumber;
    }
  }
  if (!found) {
    log->nextFileNumber = log->maxFileNumber;
    if (!FormatName(name, "%s.%d", log->path, log->nextFileNumber)) return LOG_ERR_LOCK;
  }
  // Without MOVEFILE_REPLACE_EXISTING a taken name leaves the file in place.
  MoveFileExA(log->path, name, 0);
  if (log->afterRotateFunc != nullptr) log->afterRotateFunc(log, name);
  log->skipCount = 1;
  // A line that a callback wrote opened the file again (before the rename, maybe): the next line
  // must open the file that is at the path now.
  CloseBeforeRotation(log);
  return 0;
}

int RotateLogFilePerDay(LOG* log) { return RotatePerPeriod(log, false); }

int RotateLogFilePerHour(LOG* log) { return RotatePerPeriod(log, true); }

extern "C" {

ZULOG_API int SetLogRotateMode(LOG* log, int mode) {
  if (log == nullptr) return LOG_ERR_PARAM;
  if (mode != LOG_ROTATEMODE_SIZE && mode != LOG_ROTATEMODE_PER_DAY &&
      mode != LOG_ROTATEMODE_PER_HOUR) {
    return LOG_ERR_PARAM;
  }
  log->rotateMode = mode;
  return 0;
}

ZULOG_API int SetLogRotateModeG(int mode) { return SetLogRotateMode(GetGlobalLOG(), mode); }

ZULOG_API int SetLogRotateSize(LOG* log, int size) {
  if (log == nullptr || size < 1) return LOG_ERR_PARAM;
  log->rotateSize = size;
  return 0;
}

ZULOG_API int SetLogRotateSizeG(int size) { return SetLogRotateSize(GetGlobalLOG(), size); }

ZULOG_API int SetLogRotatePressureFactor(LOG* log, int factor) {
  if (log == nullptr || factor < 1) return LOG_ERR_PARAM;
  log->pressureFactor = factor;
  return 0;
}

ZULOG_API int SetLogRotatePressureFactorG(int factor) {
  return SetLogRotatePressureFactor(GetGlobalLOG(), factor);
}

ZULOG_API int SetBeforeRotateFileFunc(LOG* log, LogRotateFunc func) {
  if (log == nullptr) return LOG_ERR_PARAM;
  log->beforeRotateFunc = func;
  return 0;
}

ZULOG_API int SetBeforeRotateFileFuncG(LogRotateFunc func) {
  return SetBeforeRotateFileFunc(GetGlobalLOG(), func);
}

ZULOG_API int SetAfterRotateFileFunc(LOG* log, LogRotateFunc func) {
  if (log == nullptr) return LOG_ERR_PARAM;
  log->afterRotateFunc = func;
  return 0;
}

ZULOG_API int SetAfterRotateFileFuncG(LogRotateFunc func) {
  return SetAfterRotateFileFunc(GetGlobalLOG(), func);
}

}  // extern "C"
