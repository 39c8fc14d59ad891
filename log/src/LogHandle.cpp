// Log handle life, the per-thread default handle and the small accessors.
// Threading: the default handle slot is thread-local; a handle is used by one thread at a time.
#include "LogHandle.h"

#include <cstdlib>
#include <cstring>

extern "C" {
ZULOG_API int _LOG_VERSION_1_0_8 = 0;
}

namespace {

// The calling thread's default handle; it does not own the handle.
thread_local LOG* t_defaultLog = nullptr;

// A fresh buffer: the given maximum and a zero-filled block of `size` bytes; write position null
// and remaining 0 until the first line starts.
int InitBuffer(LOGBUF* buffer, int maximum, int size) {
  std::memset(buffer, 0, sizeof(*buffer));
  return ResizeLogBuffer(buffer, maximum, size);
}

}  // namespace

int CloseOpenOutput(LOG* log) {
  if (log->opened != 1) return 0;
  // An output opened once is closed by the close-once function even when the options no longer
  // say "open once"; an output opened for one line only has just the per-line close.
  LogCloseFunc close = log->closeOnceFunc != nullptr ? log->closeOnceFunc : log->closeFunc;
  return close != nullptr ? close(log, &log->openContext) : 0;
}

int CreateRotateLock(LOG* log) {
  log->rotateLock = CreateMutexW(nullptr, FALSE, zulog::kRotateLockName);
  return log->rotateLock == nullptr ? LOG_ERR_LOCK : 0;
}

extern "C" {

ZULOG_API LOG* CreateLogHandle(void) {
  auto* log = static_cast<LOG*>(std::calloc(1, sizeof(LOG)));
  if (log == nullptr) return nullptr;
  log->level = LOG_LEVEL_NOLOG;
  SetLogStyles(log, 0, nullptr);
  log->changeTestInterval = zulog::kChangeTestInterval;
  log->changeTestCountdown = zulog::kChangeTestInterval;
  log->options = LOG_OPTION_CHANGE_TEST;
  log->pressureFactor = zulog::kPressureFactor;
  log->rotateMode = LOG_ROTATEMODE_NONE;
  log->nextFileNumber = 1;
  log->maxFileNumber = zulog::kMaxFileNumber;
  if (InitBuffer(&log->lineBuffer, zulog::kLineBufferMax, zulog::kLineBufferSize) != 0 ||
      InitBuffer(&log->hexBuffer, zulog::kHexBufferMax, zulog::kHexBufferSize) != 0 ||
      CreateRotateLock(log) != 0) {
    DestroyLogHandle(log);
    return nullptr;
  }
  return log;
}

ZULOG_API void DestroyLogHandle(LOG* log) {
  if (log == nullptr) return;
  // First the output, while the buffers still exist: a callback output's close may write a last
  // line through the handle.
  CloseOpenOutput(log);
  log->opened = 0;
  std::free(log->lineBuffer.base);
  std::free(log->hexBuffer.base);
  if (log->rotateLock != nullptr) CloseHandle(log->rotateLock);
  // A default slot of this thread that names the handle would reach freed memory through the G
  // functions: empty it. Slots of other threads are their owners' to clear.
  if (t_defaultLog == log) t_defaultLog = nullptr;
  std::memset(static_cast<void*>(log), 0, sizeof(LOG));
  std::free(log);
}

ZULOG_API LOG* CreateLogHandleG(void) {
  t_defaultLog = CreateLogHandle();
  return t_defaultLog;
}

ZULOG_API void DestroyLogHandleG(void) { DestroyLogHandle(t_defaultLog); }

ZULOG_API LOG* GetGlobalLOG(void) { return t_defaultLog; }

ZULOG_API void SetGlobalLOG(LOG* log) { t_defaultLog = log; }

ZULOG_API int SetOpenFlag(LOG* log, char opened) {
  if (log == nullptr) return LOG_ERR_PARAM;
  log->opened = opened;
  return 0;
}

ZULOG_API char IsLogOpened(LOG* log) { return log == nullptr ? 0 : log->opened; }

ZULOG_API int GetLogLevel(LOG* log) { return log == nullptr ? LOG_ERR_PARAM : log->level; }

}  // extern "C"
