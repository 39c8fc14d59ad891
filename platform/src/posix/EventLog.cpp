// Event sources on syslog(3). openlog() keeps one identity per process, so each report sets the
// identity of its own source under a lock before it logs; the identity text lives in this file
// until another source replaces it.
#include <syslog.h>

#include <mutex>
#include <string>

#include "KernelObject.h"
#include "platform/WinEventLog.h"
#include "platform/WinString.h"

namespace platform {
namespace {

class EventSource final : public KernelObject {
 public:
  explicit EventSource(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

std::mutex g_mutex;
std::string g_openIdentity;  // what openlog() points at; guarded by g_mutex
bool g_isOpen = false;
EventLogSink g_sink;         // guarded by g_mutex

// UTF-8 form of a wide text; "" for null.
std::string Narrow(LPCWSTR text) {
  if (text == nullptr || text[0] == L'\0') return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  result.resize(static_cast<std::size_t>(size - 1));
  return result;
}

int PriorityOf(WORD type) {
  if (type == EVENTLOG_ERROR_TYPE || type == EVENTLOG_AUDIT_FAILURE) return LOG_ERR;
  if (type == EVENTLOG_WARNING_TYPE) return LOG_WARNING;
  return LOG_INFO;
}

}  // namespace

void SetEventLogSink(EventLogSink sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sink = std::move(sink);
}

}  // namespace platform

using platform::EventSource;

HANDLE RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName) {
  if (lpUNCServerName != nullptr && lpUNCServerName[0] != L'\0') {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  std::string name = platform::Narrow(lpSourceName);
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* source = new EventSource(std::move(name));
  SetLastError(ERROR_SUCCESS);
  return source->AsHandle();
}

BOOL ReportEventW(HANDLE hEventLog, WORD wType, WORD /*wCategory*/, DWORD /*dwEventID*/,
                  PSID /*lpUserSid*/, WORD wNumStrings, DWORD /*dwDataSize*/, LPCWSTR* lpStrings,
                  LPVOID /*lpRawData*/) {
  auto* source = platform::KernelObject::From<EventSource>(hEventLog);
  if (source == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (wNumStrings > 0 && lpStrings == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string text;
  for (WORD i = 0; i < wNumStrings; ++i) {
    if (lpStrings[i] == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (i > 0) text += ' ';
    text += platform::Narrow(lpStrings[i]);
  }
  std::lock_guard<std::mutex> lock(platform::g_mutex);
  if (platform::g_sink) {
    platform::g_sink(source->name(), wType, text);
  } else {
    if (!platform::g_isOpen || platform::g_openIdentity != source->name()) {
      // openlog() keeps the pointer: close first, then replace the text it points at.
      if (platform::g_isOpen) ::closelog();
      platform::g_openIdentity = source->name();
      ::openlog(platform::g_openIdentity.c_str(), LOG_PID, LOG_USER);
      platform::g_isOpen = true;
    }
    ::syslog(platform::PriorityOf(wType), "%s", text.c_str());
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL DeregisterEventSource(HANDLE hEventLog) {
  if (platform::KernelObject::From<EventSource>(hEventLog) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(hEventLog);
}
