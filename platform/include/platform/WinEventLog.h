// The Windows event log, on syslog(3).
//
// An event source is a HANDLE named by its source name; each report becomes one syslog message
// with that name as its identity, the process id, and a priority chosen by the event type:
// EVENTLOG_ERROR_TYPE => LOG_ERR, EVENTLOG_WARNING_TYPE => LOG_WARNING, anything else =>
// LOG_INFO. The strings of one report are joined with a blank. Tests can send the reports to a
// sink of their own instead (platform::SetEventLogSink).
// Threading: every call may be used from any thread; one handle is deregistered once.
#pragma once

#include <functional>
#include <string>

#include "platform/WinTypes.h"

#define EVENTLOG_SUCCESS 0x0000
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_WARNING_TYPE 0x0002
#define EVENTLOG_INFORMATION_TYPE 0x0004
#define EVENTLOG_AUDIT_SUCCESS 0x0008
#define EVENTLOG_AUDIT_FAILURE 0x0010

// A security id; reports take none here (the parameter is ignored).
using PSID = void*;

// Opens an event source named lpSourceName on the local machine (lpUNCServerName must be null or
// empty). Null on failure: ERROR_INVALID_PARAMETER for a null or empty source name,
// ERROR_NOT_SUPPORTED for a remote server. DeregisterEventSource (or CloseHandle) releases it.
HANDLE RegisterEventSourceW(LPCWSTR lpUNCServerName, LPCWSTR lpSourceName);

// Writes one event of type wType with wNumStrings texts. The category, the event id, the user
// and the raw data are accepted and not recorded. FALSE with ERROR_INVALID_HANDLE for a handle
// that is not an event source, ERROR_INVALID_PARAMETER when a string pointer is null.
BOOL ReportEventW(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid,
                  WORD wNumStrings, DWORD dwDataSize, LPCWSTR* lpStrings, LPVOID lpRawData);

// Closes an event source. FALSE (ERROR_INVALID_HANDLE) for anything else.
BOOL DeregisterEventSource(HANDLE hEventLog);

namespace platform {

// Receives each report instead of syslog: the source name, the event type and the joined text,
// both as UTF-8. An empty function returns the reports to syslog.
using EventLogSink = std::function<void(const std::string& source, WORD type,
                                        const std::string& text)>;
void SetEventLogSink(EventLogSink sink);

}  // namespace platform
