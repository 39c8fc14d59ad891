// Internal helpers of the file layer: turning Windows-style paths into POSIX paths, the one
// errno-to-Win32 error mapping, and the permission test behind the read-only attribute.
// Threading: every function is reentrant.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/WinTypes.h"

namespace platform::detail {

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The layer's one case folding: ASCII letters to lower case, other bytes (UTF-8 included) as
// they are.
inline char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// ASCII letters compare without regard to case; other bytes (UTF-8 included) compare exactly.
bool EqualsNoCase(std::string_view a, std::string_view b);

// The POSIX path of a Windows-style path: separators '\\' and '/', runs of them as one, a drive
// prefix "X:\\" as the root, each component that is missing with its exact spelling looked up
// without regard to case. The first component that cannot be found, and all after it, are kept
// as given (an entry about to be created). A trailing separator is kept.
//   "C:\\tmp\\\\Bin/a.DAT" => "/tmp/bin/A.dat" (when that exists)    "" => ""
std::string ResolvePath(const char* path);

// As above; when the entry exists with the spelling given (and no trailing separator),
// `*exact` receives its lstat and `*known` is set, sparing the caller a second look at it.
std::string ResolvePath(const char* path, struct stat* exact, bool* known);

// The Win32 error code for an errno value. One table for the whole layer.
DWORD ErrorFromErrno(int error);

// ERROR_FILE_NOT_FOUND when the folder of `nativePath` exists, else ERROR_PATH_NOT_FOUND.
DWORD MissingEntryError(const std::string& nativePath);

// Sets the last error from errno, using MissingEntryError for ENOENT.
void SetLastErrorFromErrno(int error, const std::string& nativePath);

// True when any write permission bit is set: the layer's "not read-only".
inline bool HasWriteBits(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

// True for an error by which a file system or the process's rights refuse a mode, an owner or a
// time stamp while the data is there all the same: FAT and exFAT mounts hold no POSIX modes or
// owners (EPERM, ENOTSUP or EINVAL), and only root may give a file away (EPERM).
inline bool IsUnheldAttribute(int error) {
  return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EINVAL ||
         error == EROFS || error == ENOSYS;
}

// Writes all `count` bytes to `fd` through the fault seam, continuing short writes and retrying
// interrupted ones; -1 on failure (errno kept) with `done` bytes written. A write that accepts
// nothing is taken as a full disk (ENOSPC) rather than tried forever.
ssize_t WriteFully(int fd, const char* buffer, std::size_t count, std::size_t& done);

// The folder part of a POSIX path: "a/b" => "a", "b" => ".", "/b" => "/".
std::string ParentOf(const std::string& nativePath);

}  // namespace platform::detail
