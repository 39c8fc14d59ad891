// The blocking HTTP GET of the usage report on libcurl, the process-wide libcurl set-up and the
// log holders through which libcurl's trace would reach the logging library.
// Threading: the set-up runs once before main and its result is only read afterwards; every GET
// uses its own easy handle, so GETs may run on several threads at once. The holders are never
// changed by the program.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "log/zulog.h"

constexpr std::size_t kResponseBufferSize = 8192;
constexpr long kHttpTimeoutSeconds = 7;

// Sets libcurl up for the whole process at construction (curl_global_init, all features) and
// cleans it up at exit. curlInitResult: 0 ready, else the failure code (CURLE_FAILED_INIT);
// reports send nothing unless it is 0.
class ZuCurlGlobal {
 public:
  ZuCurlGlobal();
  ~ZuCurlGlobal();
  ZuCurlGlobal(const ZuCurlGlobal&) = delete;
  ZuCurlGlobal& operator=(const ZuCurlGlobal&) = delete;

  std::uint32_t curlInitResult;
};

// The one set-up object; tests may set curlInitResult to stand for a failed set-up.
extern ZuCurlGlobal g_zuCurlGlobal;

// A log handle and whether lines go to it. Both stay empty in this program; at exit the holder
// destroys its handle (null does nothing).
class CLogHolder {
 public:
  constexpr CLogHolder() = default;
  ~CLogHolder();
  CLogHolder(const CLogHolder&) = delete;
  CLogHolder& operator=(const CLogHolder&) = delete;

  LOG* m_pLog = nullptr;
  bool m_bEnabled = false;
};

extern CLogHolder spareLogHolder;
extern CLogHolder curlLogHolder;

// 0 when the holder is not enabled. Otherwise 1, after writing one DEBUG line with the source
// file and line through the holder's handle unless it has none, its output is a file without a
// path or its level is above DEBUG.
int LogIfEnabled(CLogHolder& holder, int sourceLine, const char* sourceFile, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The response buffer of one GET: its address and capacity.
struct FixedBuffer {
  char* data;
  std::size_t capacity;
};

// libcurl write callback: appends the chunk behind the text held in the FixedBuffer and returns
// its length, or returns 0 (libcurl then aborts the transfer) when the text and the chunk would
// leave no room for the terminating zero.
std::size_t WriteToFixedBuffer(char* data, std::size_t size, std::size_t count, void* buffer);

// libcurl debug callback: one line per trace event through curlLogHolder. Always 0.
int CurlDebugTrace(CURL* handle, curl_infotype type, char* data, std::size_t size, void* user);

// GET of `url` with a 7-second limit on the whole transfer, following redirects; the body goes
// zero-terminated into `response` (kResponseBufferSize bytes). True when the transfer completed
// with the response code 200.
bool HttpGet(const char* url, char* response);

// HttpGet with the whole transfer limited to `limit` instead (7 seconds or more: the 7-second
// limit of HttpGet). The report sender's sends at the end, which have only the time left.
bool HttpGetWithin(const char* url, char* response, std::chrono::milliseconds limit);
