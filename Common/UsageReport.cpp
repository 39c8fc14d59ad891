// Usage report entry points: identity, digest, URL, handed to the report sender.
#include "UsageReport.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "MachineIdentity.h"
#include "ReportSender.h"
#include "ZUcurl.h"
#include "platform/Win32.h"

#ifndef TESSEL_REPORT_HOST
#define TESSEL_REPORT_HOST "127.0.0.1:8087"
#endif

namespace {

constexpr char kGameTypeAnsi[] = "35";
constexpr wchar_t kGameTypeWide[] = L"35";
constexpr char kReportVersion[] = "0.00.0001";
constexpr std::size_t kGameTypeBufferSize = 5;

std::mutex& HostMutex() {
  static std::mutex lock;
  return lock;
}
std::string& HostOverride() {
  static std::string host;
  return host;
}

bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// A query value percent-encoded, so that blanks, '&', '#' and non-ASCII bytes arrive as sent;
// letters, digits and "-._~" stay as they are.
std::string QueryValue(const char* text) {
  char* escaped = curl_easy_escape(nullptr, text, static_cast<int>(std::strlen(text)));
  if (escaped == nullptr) return {};
  std::string value = escaped;
  curl_free(escaped);
  return value;
}

// Gathers the identity, builds the URL and queues it for the sender (when libcurl is set up).
// Everything the report carries is read here, when the report is made: the identity, the host
// and the set-up result; the sender only transfers the finished URL. Always 0.
int SendReport(const char* gameType, const char* version, int param, const char* text) {
  char serial[kSerialTextSize] = {};
  char ip[kIpTextSize] = {};
  char mac[kMacTextSize] = {};
  if (!GetLocalIp(ip)) ip[0] = '\0';
  GetMacAddress(mac);
  GetDiskSerial(serial);
  const std::string digest = ReportDigestHex(serial);

  std::string url = "http://" + detail::ReportHost() + "/client.html?gametype=" + QueryValue(gameType) +
                    "&version=" + QueryValue(version) + "&param=" + std::to_string(param) +
                    "&mac=" + QueryValue(mac) + "&ip=" + QueryValue(ip) + "&hdserial=" + digest;
  if (text != nullptr) url += "&Msg=" + QueryValue(text);

  if (g_zuCurlGlobal.curlInitResult != 0) return 0;
  TheReportSender().Post(std::move(url));
  return 0;
}

struct HeapText {
  char* text;
  ~HeapText() { HeapFree(GetProcessHeap(), 0, text); }
};

}  // namespace

std::string ReportDigestHex(const char* text) {
  CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
  CryptoPP::Weak::MD5().CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(text), std::strlen(text));
  char hex[2 * sizeof digest + 1] = {};
  for (std::size_t i = 0; i < sizeof digest; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

void WideToAnsi(const wchar_t* text, char* target, int capacity) {
  const int needed = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0 || capacity <= 0) return;
  std::vector<char> converted(static_cast<std::size_t>(needed));
  WideCharToMultiByte(CP_ACP, 0, text, -1, converted.data(), needed, nullptr, nullptr);
  std::snprintf(target, static_cast<std::size_t>(capacity), "%s", converted.data());
}

int ReportStatus(const wchar_t* version, int param) {
  try {
    if (kGameTypeWide[0] == L'\0') return 1;
    if (version == nullptr || version[0] == L'\0') return 2;
    return ReportStatusW(version, param);
  } catch (...) {
    return 99;
  }
}

int ReportStatusW(const wchar_t* version, int param) {
  if (version == nullptr) return 2;  // as ReportStatusA answers a missing version
  // Sized for the converted text: in UTF-8 a wide character may take up to four bytes.
  const int converted = WideCharToMultiByte(CP_ACP, 0, version, -1, nullptr, 0, nullptr, nullptr);
  const int versionSize = std::max(static_cast<int>(2 * std::wcslen(version) + 1), converted);
  HeapText gameType{static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, kGameTypeBufferSize))};
  HeapText ansiVersion{static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, versionSize))};
  if (gameType.text == nullptr || ansiVersion.text == nullptr) return 99;
  WideToAnsi(kGameTypeWide, gameType.text, kGameTypeBufferSize);
  WideToAnsi(version, ansiVersion.text, versionSize);
  return ReportStatusGuarded(gameType.text, ansiVersion.text, param);
}

int ReportStatusGuarded(const char* gameType, const char* version, int param) {
  try {
    return ReportStatusA(gameType, version, param);
  } catch (...) {
    return 99;
  }
}

int ReportStatusA(const char* gameType, const char* version, int param) {
  if (IsEmpty(gameType)) return 1;
  if (IsEmpty(version)) return 2;
  return SendReport(gameType, version, param, nullptr);
}

int ReportMessage(const char* text, int param) {
  if (IsEmpty(kGameTypeAnsi)) return 1;
  if (IsEmpty(kReportVersion)) return 2;
  if (IsEmpty(text)) return 3;
  return SendReport(kGameTypeAnsi, kReportVersion, param, text);
}

namespace detail {

std::string ReportHost() {
  std::lock_guard lock(HostMutex());
  return HostOverride().empty() ? std::string(TESSEL_REPORT_HOST) : HostOverride();
}

void SetReportHostForTesting(const std::string& host) {
  std::lock_guard lock(HostMutex());
  HostOverride() = host;
}

}  // namespace detail
