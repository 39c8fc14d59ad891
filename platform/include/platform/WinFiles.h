// Files, folders and paths with Windows semantics on POSIX.
//
// Path rules of every call here: '\\' and '/' both separate components and a run of separators
// counts as one; a leading drive ("C:\\") names the root; a relative path is relative to the
// process's current folder; a component that does not exist with its exact spelling is looked
// up without regard to letter case, as on Windows. For an entry being created, the existing
// prefix is resolved that way and the new tail is kept as given.
// Read-only means "no write permission bit"; the calls below enforce it themselves, so it holds
// for root too. Threading: every call may be used from any thread; a file handle is used by one
// thread at a time.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/WinTypes.h"

// Access rights, share modes and creation dispositions of CreateFileA.
#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define FILE_APPEND_DATA 0x00000004UL
#define FILE_SHARE_READ 0x00000001UL
#define FILE_SHARE_WRITE 0x00000002UL
#define FILE_SHARE_DELETE 0x00000004UL
#define CREATE_NEW 1UL
#define CREATE_ALWAYS 2UL
#define OPEN_EXISTING 3UL
#define OPEN_ALWAYS 4UL
#define TRUNCATE_EXISTING 5UL

// Attribute bits and flags. Only READONLY, DIRECTORY and NORMAL have an effect; the others are
// accepted wherever Windows accepts them.
#define FILE_ATTRIBUTE_READONLY 0x00000001UL
#define FILE_ATTRIBUTE_HIDDEN 0x00000002UL
#define FILE_ATTRIBUTE_SYSTEM 0x00000004UL
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010UL
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020UL
#define FILE_ATTRIBUTE_NORMAL 0x00000080UL
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100UL
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400UL
#define FILE_FLAG_WRITE_THROUGH 0x80000000UL
#define FILE_FLAG_RANDOM_ACCESS 0x10000000UL
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000UL
#define INVALID_FILE_ATTRIBUTES (static_cast<DWORD>(-1))
#define INVALID_FILE_SIZE (static_cast<DWORD>(0xFFFFFFFF))
#define INVALID_SET_FILE_POINTER (static_cast<DWORD>(-1))

// SetFilePointer move methods.
#define FILE_BEGIN 0UL
#define FILE_CURRENT 1UL
#define FILE_END 2UL

// MoveFileExA flags.
#define MOVEFILE_REPLACE_EXISTING 0x00000001UL
#define MOVEFILE_COPY_ALLOWED 0x00000002UL
#define MOVEFILE_WRITE_THROUGH 0x00000008UL

// Further error codes that the file calls set.
#ifndef ERROR_TOO_MANY_OPEN_FILES
#define ERROR_TOO_MANY_OPEN_FILES 4L
#endif
#ifndef ERROR_CANT_RESOLVE_FILENAME
#define ERROR_CANT_RESOLVE_FILENAME 1921L
#endif
#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17L
#endif
#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131L
#endif
#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161L
#endif
#ifndef ERROR_FILENAME_EXCED_RANGE
#define ERROR_FILENAME_EXCED_RANGE 206L
#endif
#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267L
#endif

// A 64-bit size or offset, split as Windows does.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

// Overlapped I/O is not provided; the parameter must be null.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// Opens or creates a file. Access GENERIC_READ and/or GENERIC_WRITE (0 opens for queries), or
// FILE_APPEND_DATA alone: then every write goes to the file's end at that moment, atomically
// with respect to other writers of the file;
// share modes are accepted and not enforced; dispositions CREATE_NEW (ERROR_FILE_EXISTS when it
// exists), CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING. CREATE_ALWAYS and
// OPEN_ALWAYS set ERROR_ALREADY_EXISTS on success when the file existed, else ERROR_SUCCESS.
// FILE_ATTRIBUTE_READONLY makes a newly created file read-only. Write access to a read-only file
// and any open of a folder fail with ERROR_ACCESS_DENIED. Returns INVALID_HANDLE_VALUE on
// failure (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ...); CloseHandle releases the handle.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Reads up to nNumberOfBytesToRead bytes at the file pointer; fewer only at the end of the file
// (0 at the end, which is success). Retries interrupted reads. FALSE on failure, with the bytes
// read before the failure in *lpNumberOfBytesRead (which may be null).
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);

// Writes all bytes at the file pointer, continuing short writes and retrying interrupted ones.
// FALSE on failure (ERROR_DISK_FULL, ERROR_ACCESS_DENIED for a handle without write access, ...)
// with the bytes written before the failure in *lpNumberOfBytesWritten (which may be null).
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);

// Moves the file pointer by a signed distance from FILE_BEGIN, FILE_CURRENT or FILE_END. With
// lpDistanceToMoveHigh the distance is the 64-bit value high:low and *lpDistanceToMoveHigh
// receives the high part of the new position; without it the low part is a signed 32-bit
// distance. Returns the low part of the new position; INVALID_SET_FILE_POINTER on failure
// (ERROR_NEGATIVE_SEEK, ERROR_INVALID_HANDLE); ERROR_SUCCESS is set on success, so a position
// whose low part is 0xFFFFFFFF can be told apart.
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                     DWORD dwMoveMethod);

// The low 32 bits of the file's size, the high part in *lpFileSizeHigh when it is given.
// INVALID_FILE_SIZE with GetLastError() != ERROR_SUCCESS on failure.
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);

// The whole 64-bit size. FALSE on failure.
BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);

// Writes the file's data through to the disk (fsync). FALSE on failure.
BOOL FlushFileBuffers(HANDLE hFile);

// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_READONLY for an entry without write
// permission, FILE_ATTRIBUTE_NORMAL for a plain writable file; a symbolic link adds
// FILE_ATTRIBUTE_REPARSE_POINT to the attributes of what it points to. INVALID_FILE_ATTRIBUTES
// when the entry (or a link's target) is missing (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND).
DWORD GetFileAttributesA(LPCSTR lpFileName);

// FILE_ATTRIBUTE_READONLY in dwFileAttributes removes every write permission bit of a file;
// its absence (FILE_ATTRIBUTE_NORMAL, 0x80, for instance) gives the owner write permission back.
// Other bits are accepted and ignored; folders keep their permissions. FALSE when missing.
// Where the file system holds write permission for all readers or none (FAT, exFAT), giving it
// back gives it to everyone who may read the file.
BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);

// Deletes a file. Fails on a missing entry (ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND), on a
// read-only file and on a folder (ERROR_ACCESS_DENIED).
BOOL DeleteFileA(LPCSTR lpFileName);

// Copies a file's content, its read-only attribute and its modification time; a file system
// that cannot hold the permission bits or the time (FAT, exFAT) does not fail the copy. An
// existing target
// fails with ERROR_FILE_EXISTS when bFailIfExists is TRUE, with ERROR_ACCESS_DENIED when it is
// read-only or a folder; otherwise it is replaced. The copy is written beside the target and
// moved into place, so a failed copy leaves an existing target as it was. Any size.
BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);

// Renames a file or folder. An existing target fails with ERROR_ALREADY_EXISTS unless
// MOVEFILE_REPLACE_EXISTING is given; a read-only or folder target fails with
// ERROR_ACCESS_DENIED. The replacement is atomic. Across file systems: ERROR_NOT_SAME_DEVICE.
BOOL MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);

// Creates one folder. ERROR_ALREADY_EXISTS when an entry of that name exists,
// ERROR_PATH_NOT_FOUND when its parent is missing.
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);

// Removes an empty folder. ERROR_DIR_NOT_EMPTY, ERROR_FILE_NOT_FOUND, ERROR_DIRECTORY (a file).
// A link to a folder is removed as a link, as on Windows, whatever the folder holds; the folder
// it points to is not touched. Trailing separators name the entry itself ("dir\\" is "dir").
BOOL RemoveDirectoryA(LPCSTR lpPathName);

// TRUE when a file or folder of that name exists.
BOOL PathFileExistsA(LPCSTR pszPath);

// Drops the last component and its separator in place; only '\\' separates here, as on Windows.
// Returns TRUE when something was removed.
//   "C:\\a\\b.txt" => "C:\\a"    "C:\\a" => "C:\\"    "C:\\" => "C:\\" (FALSE)
//   "a\\b" => "a"    "a\\b\\" => "a\\b"    "\\a" => "\\"    "file" => ""    "a/b" => ""
BOOL PathRemoveFileSpecA(LPSTR pszPath);

// The temporary folder, ending with a separator: TMPDIR when it is set; otherwise the user's
// own folder (platform::UserPrivateFolder) in /tmp, else in XDG_RUNTIME_DIR. Returns its
// length without the NUL, or the size needed (NUL included) when nBufferLength is too small;
// 0 with the last error set when no folder private to the user can be had.
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);

// The current folder. Returns its length without the NUL, or the size needed (NUL included)
// when nBufferLength is too small; 0 on failure.
DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);

// Changes the process's current folder. FALSE (ERROR_PATH_NOT_FOUND, ...) on failure.
BOOL SetCurrentDirectoryA(LPCSTR lpPathName);

// The path of the running executable (any hModule names it). Returns its length without the
// NUL; when nSize is too small the text is cut to nSize - 1 characters, nSize is returned and
// ERROR_INSUFFICIENT_BUFFER set. 0 on failure.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

// The C runtime's folder listing. Patterns such as "C:\\dir\\*.*", "dir\\*" or "dir\\a?.txt":
// '*' and '?' wildcards matched without regard to case, "*.*" matching every name; "." and ".."
// are listed first, then the entries by name without regard to case. _findfirst returns -1 with
// errno ENOENT when nothing matches (or the folder is missing); _findnext returns 0, or -1 with
// errno ENOENT after the last entry; _findclose returns 0 (-1 with EINVAL for a bad handle).
#define _A_NORMAL 0x00
#define _A_RDONLY 0x01
#define _A_HIDDEN 0x02
#define _A_SYSTEM 0x04
#define _A_SUBDIR 0x10
#define _A_ARCH 0x20
using _fsize_t = unsigned long;
struct _finddata_t {
  unsigned attrib;
  std::time_t time_create;
  std::time_t time_access;
  std::time_t time_write;
  _fsize_t size;
  char name[260];
};
std::intptr_t _findfirst(const char* filespec, struct _finddata_t* fileinfo);
int _findnext(std::intptr_t handle, struct _finddata_t* fileinfo);
int _findclose(std::intptr_t handle);

// The POSIX path that a Windows-style path names under the rules above, for code that opens
// files itself. "bin\\a.DAT" => "bin/A.dat" when that file exists; "" for an empty path.
std::string NativePathA(const char* path);

// The C runtime's fopen with the path rules above. Windows-only mode letters ('t', 'c', 'n')
// are dropped; opening a read-only file for writing, or a folder at all, fails with errno EACCES.
// The file is not inherited by child programs. Its writes, reads and close go through the
// layer's system-call table (platform/FaultInjection.h); fileno() has no descriptor for it.
FILE* win_fopen(const char* path, const char* mode);

// The C runtime's stat with the path rules above; -1 with errno on failure.
int win_stat(const char* path, struct stat* st);

// ---- Replacing files safely ----

// Opens the file system that holds the file or folder `lpPath` (links followed), for
// FlushFileSystem. Write-back errors on that file system from this moment on are reported there,
// so open it before the writes it is to cover. INVALID_HANDLE_VALUE (ERROR_FILE_NOT_FOUND, ...)
// when the path is missing; CloseHandle releases it.
HANDLE OpenFileSystemA(LPCSTR lpPath);

// The identity of the file system that a handle of OpenFileSystemA holds (the device number of
// the entry it was opened on): two handles have one identity exactly when one FlushFileSystem
// serves both. FALSE (ERROR_INVALID_HANDLE) for any other handle; *lpIdentity is then untouched.
BOOL GetFileSystemIdentity(HANDLE hFileSystem, ULONGLONG* lpIdentity);

// TRUE when an entry of that name exists, a symbolic link counting as itself whether or not
// what it points to exists (PathFileExistsA follows it). The existing-entry test of the calls
// that act on a link itself: DeleteFileA and MoveFileExA.
BOOL PathEntryExistsA(LPCSTR pszPath);

// Writes every changed file and folder entry of the handle's file system to the disk in one go
// (syncfs), far cheaper than a flush of each file. FALSE (ERROR_DISK_FULL, ERROR_GEN_FAILURE for
// an I/O error, ...) when that fails, or when a write-back on that file system failed since the
// handle was opened or last flushed.
BOOL FlushFileSystem(HANDLE hFileSystem);

// Gives `lpFileName` the permission bits of `lpModelFileName` and, where the process may, its
// owner and group (the group alone when only that is allowed). A change that the file system or
// the process's rights refuse (EPERM, ENOTSUP, EROFS: FAT and exFAT mounts, foreign owners) is
// left out and still gives TRUE. FALSE when either file is missing or on any other failure. A
// link at `lpFileName` is not followed.
BOOL CopyFileOwnerAndModeA(LPCSTR lpModelFileName, LPCSTR lpFileName);

// The C runtime's _write: `count` bytes straight to the descriptor `fd` (1 standard output, 2
// standard error), past any stdio buffer and without touching a stdio stream's state. Continues
// short writes and retries interrupted ones. Returns `count`, or -1 with errno set when a write
// fails (bytes before the failure may be written) and with EINVAL for a count above INT_MAX.
// Goes through the system-call table.
int _write(int fd, const void* buffer, unsigned int count);

namespace platform {

// The longest path a file call of this system takes, its terminating NUL included: Linux's
// PATH_MAX (4096). A name of this length or more can reach no entry below any folder.
inline constexpr std::size_t kMaxPathLength = 4096;

// Creates the folder `path` with every missing folder above it, in one walk from its first
// component to its last: each existing folder is entered from its parent's handle (its spelling
// as given, else the name that matches without regard to case, as every path of the layer
// resolves), and each missing one is made below the last, through the system-call table's mkdir
// with its whole path. The walk's cost grows with the path's length, not with its square; only
// the kernel's own lookup of each new folder's path grows with its depth. TRUE when the folder
// exists at the end; *made (when given) then holds the number of trailing components this call
// created (0 when none was missing). FALSE with the last error: ERROR_PATH_NOT_FOUND for an
// empty path or a component before the last that is no folder, ERROR_ALREADY_EXISTS when the
// last one names a file, or the error of the folder that could not be entered or made; the
// folders this call made before the failure are removed again and *made is 0.
//   "TempUpdata\Unzip\a\b" with TempUpdata existing => TRUE, *made = 3
BOOL CreateFolderChain(const char* path, DWORD* made);

// Removes the last `levels` folders of `path`, the deepest first (its undo after a later
// failure: CreateFolderChain's *made). Each must be empty; the first that cannot be removed
// stops the walk and gives FALSE with its error. Folders above them are never touched.
//   ("TempUpdata\Unzip\a\b", 2) => removes a\b, then a
BOOL RemoveFolderChain(const char* path, DWORD levels);

// The folder `base` + "/tessel-" + the process's user id, ending with '/', created with mode
// 0700 when missing. "" (last error set) when it cannot be made, or when the entry of that name
// is not a folder that the user owns and no one else may enter (a link, another user's folder,
// group or other permission bits): such an entry is never used, nor changed.
//   "/tmp" => "/tmp/tessel-1000/"
std::string UserPrivateFolder(const std::string& base);

// Creates a new, empty file readable and writable by its owner alone, named `prefix` with a
// suffix unique to the process and the call, and returns that name (the prefix as given):
//   "C:\\Temp\\work.tmp" => "C:\\Temp\\work.tmp.4711_1"
// An existing entry of a candidate name, a link included, is never opened or replaced: the next
// suffix is tried. "" on failure, with the last error set.
std::string CreateUniqueFile(const std::string& prefix);

}  // namespace platform
