// INI profile reading with Windows behaviour. The file is read whole on every call (INI files
// are small and the engine reads each key once), so no cache can go stale.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "PathResolve.h"
#include "platform/FaultInjection.h"
#include "platform/WinProfile.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The whole content of a regular file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const char* path) {
  const std::string native = detail::ResolvePath(path);
  if (native.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  const int fd = Sys().open(native.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    detail::SetLastErrorFromErrno(errno, native);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    ::close(fd);
    return std::nullopt;
  }
  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = Sys().read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(detail::ErrorFromErrno(errno));
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

// The value of the key in the file, or nothing (file, section or key missing).
std::optional<std::string> LookUp(LPCSTR section, LPCSTR key, LPCSTR file) {
  if (section == nullptr || key == nullptr || file == nullptr) return std::nullopt;
  const std::optional<std::string> content = ReadWholeFile(file);
  if (!content) return std::nullopt;
  const auto value = FindProfileValue(*content, section, key);
  if (!value) return std::nullopt;
  // A NUL byte ends the value, as it would end the C string handed back.
  return std::string(value->substr(0, value->find('\0')));
}

DWORD CopyCut(std::string_view text, LPSTR buffer, DWORD size) {
  const std::size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

}  // namespace

std::optional<std::string_view> FindProfileValue(std::string_view text, std::string_view section,
                                                 std::string_view key) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool inSection = false;
  while (!text.empty()) {
    std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == text.size() ? end : end + 1);

    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // Only the first section of the name counts: leaving it ends the search.
      if (inSection) return std::nullopt;
      line.remove_prefix(1);
      const std::size_t close = line.find(']');
      if (close != std::string_view::npos) line = line.substr(0, close);
      inSection = detail::EqualsNoCase(Trim(line), section);
      continue;
    }
    if (!inSection) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (!detail::EqualsNoCase(Trim(line.substr(0, equals)), key)) continue;
    std::string_view value = Trim(line.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return std::nullopt;
}

}  // namespace platform

DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                               LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  if (lpReturnedString == nullptr || nSize == 0) return 0;
  const std::optional<std::string> value = platform::LookUp(lpAppName, lpKeyName, lpFileName);
  if (value) return platform::CopyCut(*value, lpReturnedString, nSize);
  std::string_view fallback = lpDefault != nullptr ? lpDefault : "";
  while (!fallback.empty() && platform::IsBlank(fallback.back())) fallback.remove_suffix(1);
  return platform::CopyCut(fallback, lpReturnedString, nSize);
}

UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  const std::optional<std::string> value = platform::LookUp(lpAppName, lpKeyName, lpFileName);
  if (!value || value->empty()) return static_cast<UINT>(nDefault);
  std::string_view digits = *value;
  bool negative = false;
  if (digits.front() == '-' || digits.front() == '+') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Too many digits saturate (0xFFFFFFFF, or INT_MIN when negative) instead of wrapping.
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : std::int64_t{0xFFFFFFFF};
  std::int64_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
    if (number > limit) number = limit;
  }
  return static_cast<UINT>(negative ? -number : number);
}
