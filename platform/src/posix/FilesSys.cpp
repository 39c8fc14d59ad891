// The system-call table of the file layer and its errno-to-Win32 error mapping.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "PathResolve.h"
#include "platform/FaultInjection.h"
#include "platform/WinFiles.h"

namespace platform {
namespace {

// Wraps `open` in a fixed three-argument function, because `open` is declared variadic and its
// address would not fit a fixed-signature slot of the table.
int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

// Aggregate initialisation is positional, so these entries must stay in the order of the
// `SystemCalls` fields.
const SystemCalls kReal = {
    &RealOpen,   &::read,   &::write,  &::close, &::fchmod, &::chmod, &::fchown,
    &::futimens, &::rename, &::unlink, &::mkdir, &::rmdir,  &::fsync, &::syncfs,
};

}  // namespace

SystemCalls& Sys() {
  // A mutable copy made once, on the first call, so entries can be replaced while
  // `RealSystemCalls` still returns the originals for restoring.
  static SystemCalls table = kReal;
  return table;
}

const SystemCalls& RealSystemCalls() { return kReal; }

namespace detail {

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    default:
      // Any errno not listed above becomes `ERROR_GEN_FAILURE`.
      return ERROR_GEN_FAILURE;
  }
}

// Trailing slashes are dropped first: "/a/b/" gives "/a", "/a" gives "/", "/" stays "/", and a
// bare "name" gives ".".
std::string ParentOf(const std::string& nativePath) {
  std::string path = nativePath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

DWORD MissingEntryError(const std::string& nativePath) {
  struct stat st {};
  // ENOENT is split by the parent: if the parent is an existing folder, only the entry is missing;
  // otherwise a folder on the way is, as for "/x/gone/f".
  if (::stat(ParentOf(nativePath).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return ERROR_FILE_NOT_FOUND;
  }
  return ERROR_PATH_NOT_FOUND;
}

void SetLastErrorFromErrno(int error, const std::string& nativePath) {
  SetLastError(error == ENOENT ? MissingEntryError(nativePath) : ErrorFromErrno(error));
}

}  // namespace detail
}  // namespace platform
