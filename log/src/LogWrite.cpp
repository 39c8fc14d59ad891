// The road of one log line: the writers' tests, the core writer WriteLogBase and the hand-over of
// a built line to the output, plus the level and filter setters.
// A suppressed line costs two comparisons; a written one is built once in the handle's line
// buffer and handed to the output without copying. Threading: one thread per handle.
#include "LogHandle.h"

namespace {

constexpr int kOpenOnceOptions = LOG_OPTION_CHANGE_TEST | LOG_OPTION_OPEN_ONCE;

// A writer after its level test: negative results pass, positive ones (a quiet veto) become 0.
int WriteLevel(LOG* log, const char* sourceFile, int sourceLine, int level, const char* format,
               va_list args) {
  if (log == nullptr) return LOG_ERR_PARAM;
  if (IsLogLineSuppressed(log, level)) return 0;
  int result = WriteLogBase(log, sourceFile, sourceLine, level, format, args);
  return result < 0 ? result : 0;
}

// After the write of a FILE or CALLBACK line: the change test of an output held open, or the close
// of an output opened for this line only. The close runs after a failed write too, so that such an
// output is never left open between lines (and the next line opens the file at the path anew).
// The change test runs only after a written line. 0 or the test's or the close's result.
int FinishLine(LOG* log, bool lineWritten) {
  if (log->opened != 1 || (log->output != LOG_OUTPUT_FILE && log->output != LOG_OUTPUT_CALLBACK)) {
    return 0;
  }
  if ((log->options & LOG_OPTION_CHANGE_TEST) != 0) {
    if (!lineWritten || log->changeTestFunc == nullptr) return 0;
    return log->changeTestFunc(log, &log->testContext);
  }
  if ((log->options & LOG_OPTION_OPEN_AND_CLOSE) != 0 && log->closeFunc != nullptr) {
    return log->closeFunc(log, &log->openContext);
  }
  return 0;
}

}  // namespace

bool IsLogLineSuppressed(const LOG* log, int level) {
  if (log->output == LOG_OUTPUT_FILE && log->path[0] == '\0') return true;
  return level < log->level;
}

void ClearLogLineTime(LOG* log) {
  log->lineTime.seconds = 0;
  log->lineTime.fields.day = 0;
}

int SendLogLine(LOG* log, int level, const char* text, int length) {
  if (log->filterFunc != nullptr) {
    int r = log->filterFunc(log, &log->openContext, level, text, length);
    if (r != 0) return r;
  }
  if (log->opened == 0) {
    LogOpenFunc open = nullptr;
    if ((log->options & kOpenOnceOptions) != 0) {
      open = log->openOnceFunc;
    } else if ((log->options & LOG_OPTION_OPEN_AND_CLOSE) != 0) {
      open = log->openFunc;
    }
    if (open != nullptr) {
      int r = open(log, log->path, &log->openContext);
      if (r != 0) return r;
    }
  }
  int written = 0;
  int wrote = 0;
  if (log->writeFunc != nullptr) {
    wrote = log->writeFunc(log, &log->openContext, level, text, length, &written);
  }
  int finished = FinishLine(log, wrote == 0);
  if (wrote != 0) return wrote;
  if (finished != 0) return finished;
  if (log->output == LOG_OUTPUT_FILE) {
    // Rotation failures are not the line's: the next line tries again.
    switch (log->rotateMode) {
      case LOG_ROTATEMODE_SIZE:
        if (log->rotateSize > 0 && --log->skipCount < 1) RotateLogFileBySize(log, written);
        break;
      case LOG_ROTATEMODE_PER_DAY:
        RotateLogFilePerDay(log);
        break;
      case LOG_ROTATEMODE_PER_HOUR:
        RotateLogFilePerHour(log);
        break;
      default:
        break;
    }
  }
  return 0;
}

int WriteLogBase(LOG* log, const char* sourceFile, int sourceLine, int level, const char* format,
                 va_list args) {
  if (format == nullptr) return 0;
  LOGBUF* buffer = &log->lineBuffer;
  ResetLogBuffer(buffer);
  LineTimeGuard clearTime(log);
  if (log->styleFunc != nullptr) {
    int r = log->styleFunc(log, buffer, sourceFile, sourceLine, level, format, args);
    if (r != 0) return r;
  }
  int length = buffer->size - buffer->remaining - 2;
  return SendLogLine(log, level, buffer->base, length);
}

extern "C" {

ZULOG_API int SetLogLevel(LOG* log, int level) {
  if (log == nullptr) return LOG_ERR_PARAM;
  log->level = level;
  return 0;
}

ZULOG_API int SetLogLevelG(int level) { return SetLogLevel(GetGlobalLOG(), level); }

ZULOG_API int SetFilterLogFunc(LOG* log, LogFilterFunc filter) {
  if (log == nullptr) return LOG_ERR_PARAM;
  log->filterFunc = filter;
  return 0;
}

ZULOG_API int SetFilterLogFuncG(LogFilterFunc filter) {
  return SetFilterLogFunc(GetGlobalLOG(), filter);
}

ZULOG_API int WriteLog_VALIST(LOG* log, const char* sourceFile, int sourceLine, int level,
                              const char* format, va_list args) {
  return WriteLevel(log, sourceFile, sourceLine, level, format, args);
}

#define ZULOG_VALIST_WRITER(name, level)                                        \
  ZULOG_API int name##_VALIST(LOG* log, const char* sourceFile, int sourceLine, \
                              const char* format, va_list args) {               \
    return WriteLevel(log, sourceFile, sourceLine, level, format, args);        \
  }
ZULOG_VALIST_WRITER(DebugLog, LOG_LEVEL_DEBUG)
ZULOG_VALIST_WRITER(InfoLog, LOG_LEVEL_INFO)
ZULOG_VALIST_WRITER(WarnLog, LOG_LEVEL_WARN)
ZULOG_VALIST_WRITER(ErrorLog, LOG_LEVEL_ERROR)
ZULOG_VALIST_WRITER(FatalLog, LOG_LEVEL_FATAL)
#undef ZULOG_VALIST_WRITER

ZULOG_API int WriteLog(LOG* log, const char* sourceFile, int sourceLine, int level,
                       const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = WriteLevel(log, sourceFile, sourceLine, level, format, args);
  va_end(args);
  return result;
}

ZULOG_API int WriteLogG(const char* sourceFile, int sourceLine, int level, const char* format,
                        ...) {
  va_list args;
  va_start(args, format);
  int result = WriteLevel(GetGlobalLOG(), sourceFile, sourceLine, level, format, args);
  va_end(args);
  return result;
}

// The fixed-level writers and their twins on the calling thread's default handle.
#define ZULOG_LEVEL_WRITERS(name, level)                                                          \
  ZULOG_API int name(LOG* log, const char* sourceFile, int sourceLine, const char* format, ...) { \
    va_list args;                                                                                 \
    va_start(args, format);                                                                       \
    int result = WriteLevel(log, sourceFile, sourceLine, level, format, args);                    \
    va_end(args);                                                                                 \
    return result;                                                                                \
  }                                                                                               \
  ZULOG_API int name##G(const char* sourceFile, int sourceLine, const char* format, ...) {        \
    va_list args;                                                                                 \
    va_start(args, format);                                                                       \
    int result = WriteLevel(GetGlobalLOG(), sourceFile, sourceLine, level, format, args);         \
    va_end(args);                                                                                 \
    return result;                                                                                \
  }
ZULOG_LEVEL_WRITERS(DebugLog, LOG_LEVEL_DEBUG)
ZULOG_LEVEL_WRITERS(InfoLog, LOG_LEVEL_INFO)
ZULOG_LEVEL_WRITERS(WarnLog, LOG_LEVEL_WARN)
ZULOG_LEVEL_WRITERS(ErrorLog, LOG_LEVEL_ERROR)
ZULOG_LEVEL_WRITERS(FatalLog, LOG_LEVEL_FATAL)
#undef ZULOG_LEVEL_WRITERS

}  // extern "C"
