// What a safe replacement of files needs beyond the plain file calls: one flush of a whole file
// system (syncfs) instead of one per file, the identity of a file system, the existence of an
// entry as itself (a link not followed), and carrying a replaced file's mode and owner over to
// its replacement. Threading: every call may be used from any thread; a file-system handle is
// used by one thread at a time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "KernelObject.h"
#include "PathResolve.h"
#include "platform/FaultInjection.h"
#include "platform/WinFiles.h"

namespace platform {
namespace {

// A descriptor on some entry of a file system, kept open so that syncfs reports the write-back
// errors that happen while it is open.
class FileSystemObject final : public KernelObject {
 public:
  explicit FileSystemObject(int fd) : fd_(fd) {}
  ~FileSystemObject() override { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Closes a descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace
}  // namespace platform

HANDLE OpenFileSystemA(LPCSTR lpPath) {
  const std::string native = platform::detail::ResolvePath(lpPath);
  if (native.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Non-blocking, so that a FIFO of that name cannot hold the open.
  const int fd =
      platform::Sys().open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) {
    platform::detail::SetLastErrorFromErrno(errno, native);
    return INVALID_HANDLE_VALUE;
  }
  return (new platform::FileSystemObject(fd))->AsHandle();
}

BOOL FlushFileSystem(HANDLE hFileSystem) {
  auto* fs = platform::KernelObject::From<platform::FileSystemObject>(hFileSystem);
  if (fs == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (platform::Sys().syncfs(fs->fd()) != 0) {
    const int error = errno;
    if (error == ENOSYS) {
      // A kernel or sandbox without syncfs: flush everything instead (no error report there).
      ::sync();
      return TRUE;
    }
    SetLastError(platform::detail::ErrorFromErrno(error));
    return FALSE;
  }
  return TRUE;
}

BOOL GetFileSystemIdentity(HANDLE hFileSystem, ULONGLONG* lpIdentity) {
  auto* fs = platform::KernelObject::From<platform::FileSystemObject>(hFileSystem);
  struct stat st {};
  if (fs == nullptr || lpIdentity == nullptr || ::fstat(fs->fd(), &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *lpIdentity = static_cast<ULONGLONG>(st.st_dev);
  return TRUE;
}

BOOL PathEntryExistsA(LPCSTR pszPath) {
  if (pszPath == nullptr || *pszPath == '\0') return FALSE;
  struct stat st {};
  bool known = false;
  const std::string native = platform::detail::ResolvePath(pszPath, &st, &known);
  return known || (!native.empty() && ::lstat(native.c_str(), &st) == 0) ? TRUE : FALSE;
}

BOOL CopyFileOwnerAndModeA(LPCSTR lpModelFileName, LPCSTR lpFileName) {
  const std::string model = platform::detail::ResolvePath(lpModelFileName);
  const std::string target = platform::detail::ResolvePath(lpFileName);
  if (model.empty() || target.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct stat want {};
  if (::stat(model.c_str(), &want) != 0) {
    platform::detail::SetLastErrorFromErrno(errno, model);
    return FALSE;
  }
  const platform::Descriptor file(
      ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
  struct stat have {};
  if (file.get() < 0 || ::fstat(file.get(), &have) != 0) {
    platform::detail::SetLastErrorFromErrno(errno, target);
    return FALSE;
  }
  if ((have.st_uid != want.st_uid || have.st_gid != want.st_gid) &&
      platform::Sys().fchown(file.get(), want.st_uid, want.st_gid) != 0) {
    if (!platform::detail::IsUnheldAttribute(errno)) {
      SetLastError(platform::detail::ErrorFromErrno(errno));
      return FALSE;
    }
    // Not allowed to give the file away: the group may still be one of the process's own.
    if (have.st_gid != want.st_gid &&
        platform::Sys().fchown(file.get(), static_cast<uid_t>(-1), want.st_gid) != 0 &&
        !platform::detail::IsUnheldAttribute(errno)) {
      SetLastError(platform::detail::ErrorFromErrno(errno));
      return FALSE;
    }
  }
  // After the owner, since a change of owner clears the set-user and set-group bits.
  if (platform::Sys().fchmod(file.get(), want.st_mode & 07777) != 0 &&
      !platform::detail::IsUnheldAttribute(errno)) {
    SetLastError(platform::detail::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}
