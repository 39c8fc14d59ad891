// The event-log output: the handle's path names the event source; each line becomes one event
// whose type follows the line's level. Narrow texts are widened from the ANSI code page.
// Threading: one thread per handle.
#include <cstring>
#include <string>

#include "LogHandle.h"

namespace {

// The wide form of the first `length` bytes of `text` (up to a zero byte before that).
std::wstring Widen(const char* text, std::size_t length) {
  std::wstring wide;
  if (length == 0) return wide;
  int size = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  if (size <= 0) return wide;
  wide.resize(static_cast<std::size_t>(size));
  MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), wide.data(), size);
  return wide;
}

WORD EventTypeOf(int level) {
  if (level == LOG_LEVEL_DEBUG || level == LOG_LEVEL_INFO) return EVENTLOG_INFORMATION_TYPE;
  if (level == LOG_LEVEL_WARN) return EVENTLOG_WARNING_TYPE;
  return EVENTLOG_ERROR_TYPE;
}

}  // namespace

int OpenLogSyslog(LOG* log, const char* path, void** /*context*/) {
  if (path == nullptr || path[0] == '\0' || log->opened == 1) return 0;
  std::wstring source = Widen(path, std::strlen(path));
  HANDLE handle = RegisterEventSourceW(nullptr, source.c_str());
  if (handle == nullptr) return LOG_ERR_OPEN;
  log->osHandle = handle;
  log->opened = 1;
  return 0;
}

int WriteLogSyslog(LOG* log, void** /*context*/, int level, const char* text, int length,
                   int* /*written*/) {
  if (log->opened == 0) return LOG_ERR_NOT_OPEN;
  // The event's text is the line up to its zero; the length only bounds the search.
  std::size_t size = length <= 0 ? 0 : static_cast<std::size_t>(length);
  if (const void* zero = std::memchr(text, '\0', size)) {
    size = static_cast<std::size_t>(static_cast<const char*>(zero) - text);
  }
  std::wstring line = Widen(text, size);
  LPCWSTR strings[1] = {line.c_str()};
  // The event log reports no write failure to the line.
  ReportEventW(log->osHandle, EventTypeOf(level), 0, 0, nullptr, 1, 0, strings, nullptr);
  return 0;
}

int CloseLogSyslog(LOG* log, void** /*context*/) {
  if (log->opened == 1) {
    DeregisterEventSource(log->osHandle);
    log->osHandle = nullptr;
    log->opened = 0;
  }
  return 0;
}
