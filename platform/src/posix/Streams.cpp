// The C runtime's fopen with the layer's path rules (win_fopen). The stream is a glibc cookie
// stream over a descriptor that the layer opens itself: close-on-exec, so no child program
// inherits it, and with its reads, writes, seeks and close going through platform::Sys(), so
// tests can fill the disk under the engine's fwrite/fflush/fclose. stdio keeps its own buffer:
// the cookie functions run once per buffer, never per byte. Threading: as for any FILE*.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "PathResolve.h"
#include "platform/FaultInjection.h"
#include "platform/WinFiles.h"

namespace platform {
namespace {

int FdOf(void* cookie) { return static_cast<int>(reinterpret_cast<std::intptr_t>(cookie)); }

ssize_t StreamRead(void* cookie, char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = Sys().read(FdOf(cookie), buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Writes the whole buffer, continuing short writes. On failure it returns the bytes written
// before it (less than `size`, never negative), which marks the stream as failed with errno
// kept; a write that accepts nothing counts as a full disk.
ssize_t StreamWrite(void* cookie, const char* buffer, size_t size) {
  std::size_t done = 0;
  detail::WriteFully(FdOf(cookie), buffer, size, done);
  return static_cast<ssize_t>(done);
}

int StreamSeek(void* cookie, off64_t* offset, int whence) {
  const off64_t position = ::lseek64(FdOf(cookie), *offset, whence);
  if (position < 0) return -1;
  *offset = position;
  return 0;
}

// Never retried: after a failed close the descriptor is gone all the same.
int StreamClose(void* cookie) { return Sys().close(FdOf(cookie)); }

// Open flags and the stdio mode for a mode string of 'r', 'w' or 'a', '+', 'x' (and 'b', 'e',
// which change nothing here). False for a string without its leading letter.
bool ParseMode(const std::string& mode, int& flags, std::string& streamMode) {
  if (mode.empty()) return false;
  const bool update = mode.find('+') != std::string::npos;
  switch (mode[0]) {
    case 'r':
      flags = update ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      return false;
  }
  if (mode.find('x') != std::string::npos) flags |= O_EXCL;
  flags |= O_CLOEXEC;
  streamMode = std::string(1, mode[0]) + (update ? "+" : "");
  return true;
}

}  // namespace
}  // namespace platform

FILE* win_fopen(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  // Keep the letters glibc understands; 't' (text), 'c' and 'n' (commit) are Windows-only.
  std::string posixMode;
  for (const char* m = mode; *m != '\0' && *m != ','; ++m) {
    if (std::strchr("rwab+xe", *m) != nullptr) posixMode += *m;
  }
  int flags = 0;
  std::string streamMode;
  if (!platform::ParseMode(posixMode, flags, streamMode)) {
    errno = EINVAL;
    return nullptr;
  }
  const bool writes = posixMode.find_first_of("wa+") != std::string::npos;
  // A name without a backslash or a drive that exists with its exact spelling is the file the
  // resolution would find: a mode that changes nothing at opening ("r", "a", "r+", "a+") opens
  // it straight away, without creating it, and only a missing name takes the resolution. Such
  // a file is checked once open, which a truncating mode could not wait for.
  int fd = -1;
  if ((flags & (O_TRUNC | O_EXCL)) == 0 && std::strchr(path, '\\') == nullptr && path[0] != '\0' &&
      path[1] != ':') {
    fd = platform::Sys().open(path, flags & ~O_CREAT, 0666);
    if (fd < 0 && errno != ENOENT) {
      if (errno == EISDIR) errno = EACCES;
      return nullptr;
    }
  }
  const bool openedStraight = fd >= 0;
  if (fd < 0) {
    const std::string native = platform::detail::ResolvePath(path);
    if (native.empty()) {
      errno = ENOENT;
      return nullptr;
    }
    // Writing to a read-only file fails as on Windows, also for root.
    if (writes) {
      struct stat st {};
      if (::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          !platform::detail::HasWriteBits(st.st_mode)) {
        errno = EACCES;
        return nullptr;
      }
    }
    fd = platform::Sys().open(native.c_str(), flags, 0666);
    if (fd < 0) {
      if (errno == EISDIR) errno = EACCES;
      return nullptr;
    }
  }
  // The system opens a folder for reading; Windows refuses to open a folder as a file. A
  // read-only file opened for writing (by root) is refused as above.
  struct stat opened {};
  if (::fstat(fd, &opened) == 0 &&
      (S_ISDIR(opened.st_mode) || (openedStraight && writes && S_ISREG(opened.st_mode) &&
                                   !platform::detail::HasWriteBits(opened.st_mode)))) {
    platform::Sys().close(fd);
    errno = EACCES;
    return nullptr;
  }
  const cookie_io_functions_t functions = {&platform::StreamRead, &platform::StreamWrite,
                                           &platform::StreamSeek, &platform::StreamClose};
  FILE* file = ::fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)),
                             streamMode.c_str(), functions);
  if (file == nullptr) {
    const int error = errno;
    platform::Sys().close(fd);
    errno = error;
  }
  return file;
}
