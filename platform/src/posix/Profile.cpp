// INI profile reading with Windows behaviour. A patch-info file holds one key per file record and
// the readers ask for each key in turn, so the last file read is kept parsed: a call costs one
// stat while the file is unchanged (same inode, size, modification and change time), and the
// file is read and parsed again as soon as its content may have changed. Threading: the cache has
// its own lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

// One parsed file: section names and keys folded to lower case; only the first section of a
// name and the first of duplicate keys count. Values keep everything up to a NUL byte.
struct ProfileIndex {
  struct stat identity {};
  std::string path;
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> sections;
};

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = platform::detail::FoldAscii(c);
  return folded;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::unique_ptr<ProfileIndex> ParseProfile(std::string_view text) {
  auto index = std::make_unique<ProfileIndex>();
  std::unordered_map<std::string, std::string>* current = nullptr;
  ForEachProfileLine(text, [&](const ProfileLine& line) {
    if (line.isSection) {
      auto [it, fresh] = index->sections.try_emplace(Folded(line.name));
      current = fresh ? &it->second : nullptr;  // a repeated section adds nothing
    } else if (current != nullptr) {
      current->try_emplace(Folded(line.name), line.value.substr(0, line.value.find('\0')));
    }
  });
  return index;
}

std::mutex g_cacheMutex;
std::shared_ptr<const ProfileIndex> g_cache;

// The parsed content of a regular file, from the cache while the file is unchanged, or nothing
// when it cannot be read.
std::shared_ptr<const ProfileIndex> LoadProfile(const char* path) {
  const std::string native = detail::ResolvePath(path);
  if (native.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // A file whose status (change time included, so its mode and owner too) is the one it had
  // when it was read is answered from the cache after one stat, without opening it.
  {
    struct stat now {};
    std::lock_guard lock(g_cacheMutex);
    if (g_cache && g_cache->path == native && ::stat(native.c_str(), &now) == 0 &&
        SameFile(g_cache->identity, now) &&
        now.st_ctim.tv_sec == g_cache->identity.st_ctim.tv_sec &&
        now.st_ctim.tv_nsec == g_cache->identity.st_ctim.tv_nsec) {
      return g_cache;
    }
  }
  const int fd = Sys().open(native.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    detail::SetLastErrorFromErrno(errno, native);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    ::close(fd);
    return nullptr;
  }
  {
    std::lock_guard lock(g_cacheMutex);
    if (g_cache && g_cache->path == native && SameFile(g_cache->identity, st)) {
      ::close(fd);
      return g_cache;
    }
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
      return nullptr;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::shared_ptr<ProfileIndex> index = ParseProfile(content);
  index->identity = st;
  index->path = native;
  std::lock_guard lock(g_cacheMutex);
  g_cache = index;
  return index;
}

// The value of the key in the file, or nothing (file, section or key missing).
std::optional<std::string> LookUp(LPCSTR section, LPCSTR key, LPCSTR file) {
  if (section == nullptr || key == nullptr || file == nullptr) return std::nullopt;
  const std::shared_ptr<const ProfileIndex> index = LoadProfile(file);
  if (!index) return std::nullopt;
  const auto found = index->sections.find(Folded(section));
  if (found == index->sections.end()) return std::nullopt;
  const auto value = found->second.find(Folded(key));
  if (value == found->second.end()) return std::nullopt;
  return value->second;
}

DWORD CopyCut(std::string_view text, LPSTR buffer, DWORD size) {
  const std::size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

}  // namespace

void ForEachProfileLine(std::string_view text,
                        const std::function<void(const ProfileLine&)>& visit) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == text.size() ? end : end + 1);

    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      line.remove_prefix(1);
      const std::size_t close = line.find(']');
      if (close != std::string_view::npos) line = line.substr(0, close);
      visit(ProfileLine{true, Trim(line), {}});
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view value = Trim(line.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    visit(ProfileLine{false, Trim(line.substr(0, equals)), value});
  }
}

std::optional<std::string_view> FindProfileValue(std::string_view text, std::string_view section,
                                                 std::string_view key) {
  // Only the first section of the name counts: leaving it ends the search.
  enum { kBefore, kInside, kAfter } state = kBefore;
  std::optional<std::string_view> found;
  ForEachProfileLine(text, [&](const ProfileLine& line) {
    if (state == kAfter || found) return;
    if (line.isSection) {
      if (state == kInside)
        state = kAfter;
      else if (detail::EqualsNoCase(line.name, section))
        state = kInside;
    } else if (state == kInside && detail::EqualsNoCase(line.name, key)) {
      found = line.value;
    }
  });
  return found;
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
