// Folder chains made and unmade in one walk (CreateFolderChain, RemoveFolderChain): the existing
// part of the path is entered folder by folder from handles, never resolved again from its
// start, and the new folders are made through the system-call table so that tests can fail
// them. Threading: no shared state; any thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "NameIndex.h"
#include "PathResolve.h"
#include "platform/FaultInjection.h"
#include "platform/WinFiles.h"

static_assert(platform::kMaxPathLength == PATH_MAX, "the layer's path limit is PATH_MAX");

namespace platform {
namespace {

using detail::ErrorFromErrno;
using detail::FindNoCase;
using detail::IsSeparator;

// A folder handle for lookups only (O_PATH needs no read permission), closed on every way out.
class FolderHandle {
 public:
  explicit FolderHandle(int fd) : fd_(fd) {}
  ~FolderHandle() { Reset(-1); }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

int OpenFolderAt(int parent, const std::string& name) {
  return ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The parts of a Windows-style path: whether it starts at the root ("\\", "/", "X:"), and its
// components other than empty ones and "." (which name the folder they stand in).
struct PathParts {
  bool absolute = false;
  std::vector<std::string_view> components;
};

PathParts Split(std::string_view rest) {
  PathParts parts;
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    rest.remove_prefix(2);
    parts.absolute = true;
  }
  if (!rest.empty() && IsSeparator(rest.front())) parts.absolute = true;
  while (!rest.empty()) {
    while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
    std::size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::string_view component = rest.substr(0, end);
    if (!component.empty() && component != ".") parts.components.push_back(component);
    rest.remove_prefix(end);
  }
  return parts;
}

void Append(std::string& path, std::string_view component) {
  if (!path.empty() && path.back() != '/') path += '/';
  path.append(component);
}

// Cuts the last component (and its separator) off a POSIX path built by Append.
void CutLast(std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  path.resize(cut == std::string::npos ? 0 : (cut == 0 ? 1 : cut));
}

}  // namespace

BOOL CreateFolderChain(const char* path, DWORD* made) {
  if (made != nullptr) *made = 0;
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const PathParts parts = Split(path);
  const std::size_t count = parts.components.size();
  std::string native = parts.absolute ? "/" : "";

  // The common case, a chain that is there as spelt, costs one look.
  std::string spelt = native;
  for (const std::string_view component : parts.components) Append(spelt, component);
  struct stat st {};
  if (!spelt.empty() && ::stat(spelt.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return TRUE;
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }

  FolderHandle folder(::open(parts.absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
  }

  // The existing part: entered one folder at a time.
  std::size_t i = 0;
  for (; i < count; ++i) {
    std::string name(parts.components[i]);
    int next = OpenFolderAt(folder.get(), name);
    int error = next < 0 ? errno : 0;
    if (next < 0 && error == ENOENT) {
      const std::string match = FindNoCase(native, name);
      if (!match.empty()) {
        next = OpenFolderAt(folder.get(), match);
        error = next < 0 ? errno : 0;
        if (next >= 0) name = match;
      }
    }
    if (next >= 0) {
      folder.Reset(next);
      Append(native, name);
      continue;
    }
    if (error == ENOENT) break;  // missing: made from here on
    SetLastError(error == ENOTDIR ? (i + 1 == count ? ERROR_ALREADY_EXISTS : ERROR_PATH_NOT_FOUND)
                                  : ErrorFromErrno(error));
    return FALSE;
  }
  folder.Reset(-1);

  // The missing part: made one below the other.
  const std::size_t first = i;
  for (; i < count; ++i) {
    Append(native, parts.components[i]);
    if (Sys().mkdir(native.c_str(), 0777) == 0) continue;
    const int error = errno;
    for (std::size_t k = i; k > first; --k) {
      CutLast(native);
      Sys().rmdir(native.c_str());
    }
    SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                     : ErrorFromErrno(error));
    return FALSE;
  }
  if (made != nullptr) *made = static_cast<DWORD>(count - first);
  return TRUE;
}

BOOL RemoveFolderChain(const char* path, DWORD levels) {
  if (levels == 0) return TRUE;
  // The folders as they are spelt on disk, without the "." components that made none.
  const std::string resolved = detail::ResolvePath(path);
  const PathParts parts = Split(resolved);
  std::string native = parts.absolute ? "/" : "";
  for (const std::string_view component : parts.components) Append(native, component);
  for (DWORD k = 0; k < levels; ++k) {
    if (native.empty() || native == "/" || native == ".") {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    if (Sys().rmdir(native.c_str()) != 0) {
      SetLastError(ErrorFromErrno(errno));
      return FALSE;
    }
    CutLast(native);
  }
  return TRUE;
}

}  // namespace platform
