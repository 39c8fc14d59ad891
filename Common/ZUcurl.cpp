// The usage report's HTTP GET on libcurl, its callbacks, the libcurl set-up and the log holders.
#include "ZUcurl.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "log/LogHost.h"

namespace {

// The name under which trace lines give their source.
constexpr char kTraceSourceFile[] = "..\\Common\\ZUcurl";
// These numbers are handed to the log as the source line of text trace lines and of data trace
// lines respectively.
constexpr int kTraceTextLine = 46;
constexpr int kTraceDataLine = 70;

// CURLINFO_TEXT is handled by the caller; any type not listed here gets the default label.
const char* TraceLabel(curl_infotype type) {
  switch (type) {
    case CURLINFO_HEADER_IN:
      return "<= Recv header";
    case CURLINFO_HEADER_OUT:
      return "=> Send header";
    case CURLINFO_DATA_IN:
      return "<= Recv data";
    case CURLINFO_DATA_OUT:
      return "=> Send data";
    case CURLINFO_SSL_DATA_IN:
      return "<= Recv SSL data";
    case CURLINFO_SSL_DATA_OUT:
      return "=> Send SSL data";
    default:
      return "<= UnKown";
  }
}

}  // namespace

// Constructed in this order and destroyed in the reverse one: the holders first, then libcurl.
ZuCurlGlobal g_zuCurlGlobal;
CLogHolder spareLogHolder;
CLogHolder curlLogHolder;

// A nonzero result means the set-up failed; SendReport then builds the URL but queues nothing.
ZuCurlGlobal::ZuCurlGlobal() : curlInitResult(static_cast<std::uint32_t>(curl_global_init(CURL_GLOBAL_ALL))) {}

ZuCurlGlobal::~ZuCurlGlobal() { curl_global_cleanup(); }

CLogHolder::~CLogHolder() { DestroyLogHandle(m_pLog); }

// Returns 0 only when the holder is disabled. A missing log or a suppressed debug level still
// returns 1 without writing.
int LogIfEnabled(CLogHolder& holder, int sourceLine, const char* sourceFile, const char* format, ...) {
  if (!holder.m_bEnabled) return 0;
  if (holder.m_pLog == nullptr || IsLogLineSuppressed(holder.m_pLog, LOG_LEVEL_DEBUG)) return 1;
  va_list args;
  va_start(args, format);
  WriteLogBase(holder.m_pLog, sourceFile, sourceLine, LOG_LEVEL_DEBUG, format, args);
  va_end(args);
  return 1;
}

// Returning fewer bytes than offered makes libcurl abort the transfer. For example, with a
// capacity of 8, 5 bytes held and a 3-byte chunk, 8 > 7 returns 0.
std::size_t WriteToFixedBuffer(char* data, std::size_t size, std::size_t count, void* buffer) {
  auto* target = static_cast<FixedBuffer*>(buffer);
  const std::size_t chunk = size * count;
  // The held length is found with strnlen, which relies on HttpGetWithin zeroing the buffer first.
  const std::size_t held = strnlen(target->data, target->capacity);
  if (held + chunk > target->capacity - 1) return 0;
  std::memcpy(target->data + held, data, chunk);
  target->data[held + chunk] = '\0';
  return chunk;
}

int CurlDebugTrace(CURL* /*handle*/, curl_infotype type, char* data, std::size_t size, void* /*user*/) {
  // libcurl's trace data is not NUL-terminated, so it is copied with its size before formatting.
  const std::string text(data, size);
  if (type == CURLINFO_TEXT) {
    LogIfEnabled(curlLogHolder, kTraceTextLine, kTraceSourceFile, "CURLINFO_TEXT == Info: %s", text.c_str());
  } else {
    LogIfEnabled(curlLogHolder, kTraceDataLine, kTraceSourceFile, "DataType = %s, data=%s", TraceLabel(type),
                 text.c_str());
  }
  // libcurl requires the debug callback to return 0.
  return 0;
}

bool HttpGet(const char* url, char* response) {
  return HttpGetWithin(url, response, std::chrono::seconds(kHttpTimeoutSeconds));
}

bool HttpGetWithin(const char* url, char* response, std::chrono::milliseconds limit) {
  std::memset(response, 0, kResponseBufferSize);
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return false;
  FixedBuffer buffer{response, kResponseBufferSize};
  char traceOn = 1;
  curl_easy_setopt(curl, CURLOPT_URL, url);
  // A limit at or above the full timeout uses whole seconds. A shorter limit uses milliseconds,
  // raised to at least 1, because a timeout of 0 would mean no timeout at all.
  if (limit >= std::chrono::seconds(kHttpTimeoutSeconds)) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kHttpTimeoutSeconds);
  } else {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<std::int64_t>(limit.count(), 1)));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteToFixedBuffer);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &CurlDebugTrace);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &traceOn);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  // Verbose mode is what makes libcurl call the debug callback above.
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  // A transfer aborted after the status line (a body too large for the buffer) still has the
  // code 200; it counts as failed all the same.
  const CURLcode performed = curl_easy_perform(curl);
  long responseCode = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &responseCode);
  curl_easy_cleanup(curl);
  // A transfer counts as done only when libcurl succeeded and the status code was 200.
  return performed == CURLE_OK && responseCode == 200;
}
