// Windows-style path resolution on POSIX, and the path, current-folder and module-name calls.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "NameIndex.h"
#include "PathResolve.h"
#include "platform/WinFiles.h"

namespace platform::detail {
namespace {

bool Exists(const std::string& path, struct stat* st = nullptr) {
  struct stat ignored {};
  return ::lstat(path.c_str(), st != nullptr ? st : &ignored) == 0;
}

void Append(std::string& path, std::string_view component) {
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(component);
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

std::string ResolvePath(const char* path) {
  struct stat exact {};
  bool known = false;
  return ResolvePath(path, &exact, &known);
}

std::string ResolvePath(const char* path, struct stat* exactStat, bool* known) {
  *known = false;
  if (path == nullptr || *path == '\0') return {};
  std::string_view rest(path);
  bool absolute = false;
  // "X:" names a drive: its root is the file-system root.
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    rest.remove_prefix(2);
    absolute = true;
  }
  if (!rest.empty() && IsSeparator(rest.front())) absolute = true;
  const bool trailingSeparator = !rest.empty() && IsSeparator(rest.back());

  std::vector<std::string_view> components;
  while (!rest.empty()) {
    while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end > 0) components.push_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }

  const std::string root = absolute ? "/" : "";
  std::string exact = root;
  for (const auto& component : components) Append(exact, component);
  if (exact.empty()) exact = ".";
  if (Exists(exact, exactStat)) {
    *known = !trailingSeparator;
    if (trailingSeparator && exact.back() != '/') exact += '/';
    return exact;
  }

  // A name that does not exist yet most often lies in a folder spelled exactly: one look at that
  // folder spares walking every prefix. Where a prefix exists, all shorter ones do, so the walk
  // would have kept the same spelling up to there.
  std::string resolved = root;
  std::size_t i = 0;
  if (components.size() >= 2) {
    std::string parent = root;
    for (std::size_t k = 0; k + 1 < components.size(); ++k) Append(parent, components[k]);
    if (Exists(parent)) {
      resolved = std::move(parent);
      i = components.size() - 1;
    }
  }
  for (; i < components.size(); ++i) {
    std::string candidate = resolved;
    Append(candidate, components[i]);
    if (Exists(candidate)) {
      resolved = std::move(candidate);
      continue;
    }
    const std::string match = FindNoCase(resolved, components[i]);
    if (match.empty()) break;
    Append(resolved, match);
  }
  for (; i < components.size(); ++i) Append(resolved, components[i]);
  if (resolved.empty()) resolved = ".";
  if (trailingSeparator && resolved.back() != '/') resolved += '/';
  return resolved;
}

}  // namespace platform::detail

using platform::detail::ResolvePath;

std::string NativePathA(const char* path) { return ResolvePath(path); }

BOOL PathFileExistsA(LPCSTR pszPath) {
  if (pszPath == nullptr || *pszPath == '\0') return FALSE;
  struct stat st {};
  bool known = false;
  const std::string native = ResolvePath(pszPath, &st, &known);
  // An entry found as it is spelt and no link: its lstat is what stat would say.
  if (known && !S_ISLNK(st.st_mode)) return TRUE;
  return ::stat(native.c_str(), &st) == 0 ? TRUE : FALSE;
}

BOOL PathRemoveFileSpecA(LPSTR pszPath) {
  if (pszPath == nullptr) return FALSE;
  const std::size_t length = std::strlen(pszPath);
  // The root that always stays: "X:" with its backslash, "\\\\" of a UNC name, or "\\".
  std::size_t root = 0;
  if (length >= 2 && pszPath[1] == ':') {
    root = 2;
    if (length > 2 && pszPath[2] == '\\') root = 3;
  } else if (length >= 2 && pszPath[0] == '\\' && pszPath[1] == '\\') {
    root = 2;
  } else if (length >= 1 && pszPath[0] == '\\') {
    root = 1;
  }
  const char* lastSeparator = std::strrchr(pszPath + root, '\\');
  std::size_t cut =
      lastSeparator != nullptr ? static_cast<std::size_t>(lastSeparator - pszPath) : root;
  if (cut >= length) return FALSE;
  pszPath[cut] = '\0';
  return TRUE;
}

namespace {

// Copies `text` with the Win32 size rule: its length when it fits with its NUL, else the size
// needed (NUL included) and the buffer untouched.
DWORD CopyOut(const std::string& text, DWORD size, LPSTR buffer) {
  if (buffer == nullptr || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

}  // namespace

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  const char* env = std::getenv("TMPDIR");
  std::string path;
  if (env != nullptr && *env != '\0') {
    path = env;
    if (path.back() != '/') path += '/';
  } else {
    // Never the shared /tmp itself: the user's own folder in it, else one in the user's
    // runtime folder.
    path = platform::UserPrivateFolder("/tmp");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (path.empty() && runtime != nullptr && *runtime == '/') {
      path = platform::UserPrivateFolder(runtime);
    }
    if (path.empty()) return 0;
  }
  return CopyOut(path, nBufferLength, lpBuffer);
}

DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) {
    SetLastError(platform::detail::ErrorFromErrno(errno));
    return 0;
  }
  const std::string path(cwd);
  std::free(cwd);
  return CopyOut(path, nBufferLength, lpBuffer);
}

BOOL SetCurrentDirectoryA(LPCSTR lpPathName) {
  const std::string native = ResolvePath(lpPathName);
  if (native.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (::chdir(native.c_str()) != 0) {
    const int error = errno;
    SetLastError(error == ENOENT    ? ERROR_PATH_NOT_FOUND
                 : error == ENOTDIR ? ERROR_DIRECTORY
                                    : platform::detail::ErrorFromErrno(error));
    return FALSE;
  }
  return TRUE;
}

DWORD GetModuleFileNameA(HMODULE /*hModule*/, LPSTR lpFilename, DWORD nSize) {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n < 0) {
    SetLastError(platform::detail::ErrorFromErrno(errno));
    return 0;
  }
  path.resize(static_cast<std::size_t>(n));
  if (lpFilename == nullptr || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= nSize) {
    std::memcpy(lpFilename, path.data(), nSize - 1);
    lpFilename[nSize - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

int win_stat(const char* path, struct stat* st) {
  // A path without a backslash or a drive names the same entry for POSIX as after resolution
  // when it exists with its exact spelling: one system call then, as the C runtime's stat. Any
  // other path, or a failure, takes the resolution.
  if (path != nullptr && *path != '\0' && st != nullptr && std::strchr(path, '\\') == nullptr &&
      path[1] != ':' && ::stat(path, st) == 0) {
    return 0;
  }
  const std::string native = ResolvePath(path);
  if (native.empty() || st == nullptr) {
    errno = ENOENT;
    return -1;
  }
  return ::stat(native.c_str(), st);
}
