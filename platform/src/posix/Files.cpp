// File handles and whole-entry operations (attributes, delete, copy, move, folders) on POSIX,
// with Windows semantics for read-only entries and error codes. System calls that tests make
// fail go through platform::Sys(); reads and writes retry on EINTR, close never does. A file
// system that cannot hold a mode or a time stamp (FAT, exFAT) never fails a copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "KernelObject.h"
#include "PathResolve.h"
#include "platform/FaultInjection.h"
#include "platform/WinDevice.h"
#include "platform/WinFiles.h"

namespace platform {
namespace {

using detail::HasWriteBits;
using detail::ResolvePath;
using detail::SetLastErrorFromErrno;
using detail::WriteFully;

// An open file: the descriptor and the access it was opened with.
class FileObject final : public KernelObject {
 public:
  FileObject(int fd, bool canRead, bool canWrite)
      : fd_(fd), canRead_(canRead), canWrite_(canWrite) {}
  ~FileObject() override { Sys().close(fd_); }

  int fd() const { return fd_; }
  bool canRead() const { return canRead_; }
  bool canWrite() const { return canWrite_; }

 private:
  int fd_;
  bool canRead_;
  bool canWrite_;
};

FileObject* FileFrom(HANDLE handle) {
  FileObject* file = KernelObject::From<FileObject>(handle);
  if (file == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

// Reads until `count` bytes or the end of the file; -1 on failure with `done` bytes read.
ssize_t ReadFully(int fd, char* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  while (done < count) {
    const ssize_t n = Sys().read(fd, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Gives the copy `out` the source's permission bits and write time where the file system holds
// them. Where it refuses the bits, a read-only source still makes a read-only copy if that much
// can be held. False (errno set) only for a real failure, such as an I/O error.
bool CopyModeAndTime(int out, const struct stat& sourceStat) {
  const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
  if (Sys().futimens(out, times) != 0 && !detail::IsUnheldAttribute(errno)) return false;
  const mode_t mode = sourceStat.st_mode & 07777;
  if (Sys().fchmod(out, mode) == 0) return true;
  if (!detail::IsUnheldAttribute(errno)) return false;
  struct stat now {};
  if (!HasWriteBits(mode) && ::fstat(out, &now) == 0) {
    Sys().fchmod(out, now.st_mode & 07777 & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
  }
  return true;
}

// Stat of a resolved path; false when missing (errno set).
bool StatOf(const std::string& native, struct stat& st) {
  return !native.empty() && ::stat(native.c_str(), &st) == 0;
}

// Fails with the right "missing" code for an empty or absent path.
void SetMissing(const std::string& native) {
  SetLastError(native.empty() ? ERROR_PATH_NOT_FOUND : detail::MissingEntryError(native));
}

// A name beside `target` for the copy in progress, unique within the process.
std::string SiblingTempName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  return target + ".~cp" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// Copies the regular file `source` (already checked) over `target` by way of a file beside it.
bool CopyContent(const std::string& source, const struct stat& sourceStat,
                 const std::string& target) {
  const int in = Sys().open(source.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (in < 0) {
    SetLastErrorFromErrno(errno, source);
    return false;
  }
  const std::string temp = SiblingTempName(target);
  const int out = Sys().open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    SetLastErrorFromErrno(errno, target);
    Sys().close(in);
    return false;
  }
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  while (ok) {
    std::size_t got = 0;
    if (ReadFully(in, buffer.data(), buffer.size(), got) < 0) {
      SetLastError(detail::ErrorFromErrno(errno));
      ok = false;
      break;
    }
    if (got == 0) break;
    std::size_t put = 0;
    if (WriteFully(out, buffer.data(), got, put) < 0) {
      SetLastError(detail::ErrorFromErrno(errno));
      ok = false;
    }
  }
  Sys().close(in);
  // The copy keeps the source's permission bits (its read-only attribute) and write time.
  if (ok && !CopyModeAndTime(out, sourceStat)) {
    SetLastError(detail::ErrorFromErrno(errno));
    ok = false;
  }
  // A full disk may show only now, on network and quota-bound file systems.
  if (Sys().close(out) != 0 && ok) {
    SetLastError(detail::ErrorFromErrno(errno));
    ok = false;
  }
  if (ok && Sys().rename(temp.c_str(), target.c_str()) != 0) {
    SetLastErrorFromErrno(errno, target);
    ok = false;
  }
  if (!ok) Sys().unlink(temp.c_str());
  return ok;
}

}  // namespace
}  // namespace platform

using platform::FileObject;
using platform::Sys;
using platform::detail::HasWriteBits;
using platform::detail::ResolvePath;
using platform::detail::SetLastErrorFromErrno;

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD /*dwShareMode*/,
                   LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE /*hTemplateFile*/) {
  if (platform::IsDeviceName(lpFileName))
    return platform::OpenDeviceA(lpFileName, dwDesiredAccess, 0);
  const std::string native = ResolvePath(lpFileName);
  if (native.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const bool wantRead = (dwDesiredAccess & GENERIC_READ) != 0;
  // FILE_APPEND_DATA without GENERIC_WRITE: every write lands at the end the file has then.
  const bool appendOnly =
      (dwDesiredAccess & FILE_APPEND_DATA) != 0 && (dwDesiredAccess & GENERIC_WRITE) == 0;
  const bool wantWrite = (dwDesiredAccess & GENERIC_WRITE) != 0 || appendOnly;
  int flags = O_CLOEXEC;
  flags |= wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (appendOnly) flags |= O_APPEND;
  switch (dwCreationDisposition) {
    case CREATE_NEW:
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      flags |= O_CREAT | O_TRUNC;
      break;
    case OPEN_EXISTING:
      break;
    case OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      if (!wantWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_TRUNC;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }

  struct stat before {};
  const bool existed = ::stat(native.c_str(), &before) == 0;
  if (existed) {
    if (dwCreationDisposition == CREATE_NEW) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    // Folders do not open as files; read-only files do not open for writing, root or not.
    const bool truncates =
        dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING;
    if (S_ISDIR(before.st_mode) ||
        ((wantWrite || truncates) && S_ISREG(before.st_mode) && !HasWriteBits(before.st_mode))) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }
  const mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  const int fd = Sys().open(native.c_str(), flags, mode);
  if (fd < 0) {
    const int error = errno;
    if (error == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
    } else if (error == EISDIR) {
      SetLastError(ERROR_ACCESS_DENIED);
    } else {
      SetLastErrorFromErrno(error, native);
    }
    return INVALID_HANDLE_VALUE;
  }
  auto* file = new FileObject(fd, wantRead, wantWrite);
  const bool reportsExisting =
      dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS;
  SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return file->AsHandle();
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
  FileObject* file = platform::FileFrom(hFile);
  if (file == nullptr) return FALSE;
  if (lpOverlapped != nullptr || (lpBuffer == nullptr && nNumberOfBytesToRead > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!file->canRead()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::size_t done = 0;
  const ssize_t result =
      platform::ReadFully(file->fd(), static_cast<char*>(lpBuffer), nNumberOfBytesToRead, done);
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = static_cast<DWORD>(done);
  if (result < 0) {
    SetLastError(platform::detail::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
  FileObject* file = platform::FileFrom(hFile);
  if (file == nullptr) return FALSE;
  if (lpOverlapped != nullptr || (lpBuffer == nullptr && nNumberOfBytesToWrite > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!file->canWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::size_t done = 0;
  const ssize_t result = platform::detail::WriteFully(
      file->fd(), static_cast<const char*>(lpBuffer), nNumberOfBytesToWrite, done);
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = static_cast<DWORD>(done);
  if (result < 0) {
    SetLastError(platform::detail::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod) {
  FileObject* file = platform::FileFrom(hFile);
  if (file == nullptr) return INVALID_SET_FILE_POINTER;
  std::int64_t distance = lDistanceToMove;
  if (lpDistanceToMoveHigh != nullptr) {
    distance = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(*lpDistanceToMoveHigh)) << 32) |
        static_cast<std::uint32_t>(lDistanceToMove));
  }
  int whence = SEEK_SET;
  if (dwMoveMethod == FILE_CURRENT) {
    whence = SEEK_CUR;
  } else if (dwMoveMethod == FILE_END) {
    whence = SEEK_END;
  } else if (dwMoveMethod != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  const off_t position = ::lseek(file->fd(), static_cast<off_t>(distance), whence);
  if (position < 0) {
    SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : platform::detail::ErrorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  const auto unsignedPosition = static_cast<std::uint64_t>(position);
  if (lpDistanceToMoveHigh != nullptr) {
    *lpDistanceToMoveHigh = static_cast<LONG>(unsignedPosition >> 32);
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(unsignedPosition & 0xFFFFFFFFu);
}

BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  FileObject* file = platform::FileFrom(hFile);
  if (file == nullptr) return FALSE;
  struct stat st {};
  if (::fstat(file->fd(), &st) != 0) {
    SetLastError(platform::detail::ErrorFromErrno(errno));
    return FALSE;
  }
  if (lpFileSize != nullptr) lpFileSize->QuadPart = st.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(hFile, &size)) return INVALID_FILE_SIZE;
  const auto value = static_cast<std::uint64_t>(size.QuadPart);
  if (lpFileSizeHigh != nullptr) *lpFileSizeHigh = static_cast<DWORD>(value >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(value & 0xFFFFFFFFu);
}

BOOL FlushFileBuffers(HANDLE hFile) {
  FileObject* file = platform::FileFrom(hFile);
  if (file == nullptr) return FALSE;
  if (Sys().fsync(file->fd()) != 0) {
    SetLastError(platform::detail::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR lpFileName) {
  // One lstat for a plain entry (the resolution's own when the spelling is exact); a link is
  // reported with what it points to, as Windows does.
  struct stat st {};
  bool known = false;
  const std::string native = ResolvePath(lpFileName, &st, &known);
  const bool found = known || (!native.empty() && ::lstat(native.c_str(), &st) == 0);
  const bool isLink = found && S_ISLNK(st.st_mode);
  if (!found || (isLink && !platform::StatOf(native, st))) {
    platform::SetMissing(native);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = isLink ? static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT) : 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (!HasWriteBits(st.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes != 0 ? attributes : static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
}

BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  const std::string native = ResolvePath(lpFileName);
  struct stat st {};
  if (!platform::StatOf(native, st)) {
    platform::SetMissing(native);
    return FALSE;
  }
  if (S_ISDIR(st.st_mode)) return TRUE;
  mode_t mode = st.st_mode & 07777;
  const bool givesWrite = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0 && !HasWriteBits(mode);
  if (dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if (givesWrite) {
    mode |= S_IWUSR;
  }
  if (mode == (st.st_mode & 07777) || Sys().chmod(native.c_str(), mode) == 0) return TRUE;
  const int error = errno;
  // FAT and exFAT hold write permission for everyone who may read (under the mount's mask) or
  // for no one: giving it to the owner alone is refused, giving it where reading is allowed
  // works.
  if (givesWrite && platform::detail::IsUnheldAttribute(error) &&
      Sys().chmod(native.c_str(), mode | ((st.st_mode & 0444) >> 1)) == 0) {
    return TRUE;
  }
  SetLastErrorFromErrno(error, native);
  return FALSE;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
  const std::string native = ResolvePath(lpFileName);
  struct stat st {};
  if (native.empty() || ::lstat(native.c_str(), &st) != 0) {
    platform::SetMissing(native);
    return FALSE;
  }
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !HasWriteBits(st.st_mode))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (Sys().unlink(native.c_str()) != 0) {
    SetLastErrorFromErrno(errno, native);
    return FALSE;
  }
  return TRUE;
}

BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  const std::string source = ResolvePath(lpExistingFileName);
  const std::string target = ResolvePath(lpNewFileName);
  struct stat sourceStat {};
  if (!platform::StatOf(source, sourceStat)) {
    platform::SetMissing(source);
    return FALSE;
  }
  if (!S_ISREG(sourceStat.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (target.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct stat targetStat {};
  if (::stat(target.c_str(), &targetStat) == 0) {
    if (bFailIfExists) {
      SetLastError(ERROR_FILE_EXISTS);
      return FALSE;
    }
    if (!S_ISREG(targetStat.st_mode) || !HasWriteBits(targetStat.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  return platform::CopyContent(source, sourceStat, target) ? TRUE : FALSE;
}

BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  const std::string source = ResolvePath(lpExistingFileName);
  std::string target = ResolvePath(lpNewFileName);
  struct stat sourceStat {};
  if (source.empty() || ::lstat(source.c_str(), &sourceStat) != 0) {
    platform::SetMissing(source);
    return FALSE;
  }
  if (target.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct stat targetStat {};
  if (::lstat(target.c_str(), &targetStat) == 0) {
    const bool sameEntry =
        targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino;
    if (sameEntry) {
      // A change of letter case only: rename to the spelling given.
      const std::string given(lpNewFileName);
      const std::size_t cut = given.find_last_of("\\/");
      const std::string name = cut == std::string::npos ? given : given.substr(cut + 1);
      target = platform::detail::ParentOf(target) + "/" + name;
    } else if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    } else if (S_ISDIR(targetStat.st_mode) ||
               (S_ISREG(targetStat.st_mode) && !HasWriteBits(targetStat.st_mode))) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  if (Sys().rename(source.c_str(), target.c_str()) != 0) {
    SetLastErrorFromErrno(errno, target);
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES /*lpSecurityAttributes*/) {
  const std::string native = ResolvePath(lpPathName);
  if (native.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct stat st {};
  if (::lstat(native.c_str(), &st) == 0) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (Sys().mkdir(native.c_str(), 0777) != 0) {
    const int error = errno;
    SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                     : platform::detail::ErrorFromErrno(error));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR lpPathName) {
  std::string native = ResolvePath(lpPathName);
  // "dir\\" names the entry "dir" itself, also when that entry is a link.
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  struct stat st {};
  if (native.empty() || ::lstat(native.c_str(), &st) != 0) {
    platform::SetMissing(native);
    return FALSE;
  }
  // A link to a folder goes as a link, as on Windows; what it points to is never touched.
  struct stat target {};
  if (S_ISLNK(st.st_mode) && ::stat(native.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    if (Sys().unlink(native.c_str()) != 0) {
      SetLastErrorFromErrno(errno, native);
      return FALSE;
    }
    return TRUE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (Sys().rmdir(native.c_str()) != 0) {
    const int error = errno;
    SetLastError(error == EEXIST ? ERROR_DIR_NOT_EMPTY : platform::detail::ErrorFromErrno(error));
    return FALSE;
  }
  return TRUE;
}

int _write(int fd, const void* buffer, unsigned int count) {
  // The count of a successful write must fit the result, as the C runtime requires.
  if ((buffer == nullptr && count > 0) || count > static_cast<unsigned int>(INT_MAX)) {
    errno = EINVAL;
    return -1;
  }
  std::size_t done = 0;
  if (platform::detail::WriteFully(fd, static_cast<const char*>(buffer), count, done) < 0)
    return -1;
  return static_cast<int>(done);
}

namespace platform::detail {

// Writes all `count` bytes, continuing short writes; -1 on failure with `done` bytes written.
// A write that accepts nothing is taken as a full disk rather than tried forever.
ssize_t WriteFully(int fd, const char* buffer, std::size_t count, std::size_t& done) {
  done = 0;
  while (done < count) {
    const ssize_t n = Sys().write(fd, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) {
      errno = ENOSPC;
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace platform::detail
