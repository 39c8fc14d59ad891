// The user's own temporary folder and exclusively created temporary files. A shared folder such
// as /tmp lets any user put an entry of a guessed name (a file, a folder, a link) in the way, so
// the folder is the user's own and files are created only where no entry of the name exists.
// Threading: any thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "PathResolve.h"
#include "platform/FaultInjection.h"
#include "platform/WinFiles.h"

namespace platform {
namespace {

constexpr mode_t kPrivateMode = 0700;

// True when `path` (not followed if it is a link) is a folder of the process's user that no one
// else may enter; sets the last error otherwise.
bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    SetLastError(detail::ErrorFromErrno(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != kPrivateMode) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace

std::string UserPrivateFolder(const std::string& base) {
  if (base.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  std::string folder = base;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder != "/") folder += '/';
  folder += "tessel-" + std::to_string(::geteuid());
  if (Sys().mkdir(folder.c_str(), kPrivateMode) == 0) {
    // The umask may have taken bits away; the folder is ours, so set them exactly.
    ::chmod(folder.c_str(), kPrivateMode);
  } else if (errno != EEXIST) {
    detail::SetLastErrorFromErrno(errno, folder);
    return {};
  }
  if (!IsPrivateFolder(folder)) return {};
  return folder + '/';
}

std::string CreateUniqueFile(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  if (prefix.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  const std::string pid = std::to_string(::getpid());
  // Names taken by others are skipped; so many taken in a row means someone is in the way.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = prefix + "." + pid + "_" + std::to_string(++counter);
    const std::string native = detail::ResolvePath(name.c_str());
    const int fd =
        Sys().open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      Sys().close(fd);
      return name;
    }
    if (errno != EEXIST) {
      detail::SetLastErrorFromErrno(errno, native);
      return {};
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return {};
}

}  // namespace platform
