// Exclusive, non-blocking locks on folders, for "one update of a folder at a time". This is the
// project's own call (Windows would open the folder with FILE_FLAG_BACKUP_SEMANTICS and no share
// mode). The lock is held by the kernel on the folder itself (flock() on the folder opened
// read-only): no marker file is written into the folder, and the lock of a process that ends,
// however it ends, is free at once. It excludes other processes and the other threads of this
// process; the thread that holds a folder may lock it again (re-entrant, one release per lock).
// One folder reached by two spellings or through a link is one lock (device and inode decide).
//
// Threading: any thread may lock; a process-wide registry (its own mutex) keeps each folder's
// owning thread and count. Nothing ever waits for a lock, so two runs that lock two folders in
// opposite orders refuse each other instead of deadlocking. A forked child holds none of its
// parent's locks. The lock does not go through the file layer's fault seam: it writes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

namespace platform {

// The process that holds a folder's lock.
struct LockHolder {
  long pid = 0;      // 0 when the system does not name it (the lock was let go meanwhile, or
                     // its holder lives where this process cannot see it)
  std::string name;  // its command name ("tessel"), empty when unknown
};

class FolderLock {
 public:
  enum class Status {
    kUnlocked,  // made empty, or released
    kLocked,    // the calling thread holds every folder asked for
    kHeld,      // a folder is held by another process or another thread: folder(), holder()
    kFailed,    // a folder could not be opened (missing, no right to read it): folder(), error()
  };

  // Locks every folder of `folders` (Windows-style or POSIX paths, relative to the current
  // folder; "." is the current folder) for the calling thread, in order, all or nothing and
  // without waiting: after kHeld or kFailed none of them is held by this object.
  //   TryLock({".", "/games/x"}) => kLocked; a second process meanwhile => kHeld, holder().pid
  //   is the first one's
  static FolderLock TryLock(const std::vector<std::string>& folders);

  FolderLock() = default;
  ~FolderLock() { Release(); }
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  Status status() const { return status_; }
  bool locked() const { return status_ == Status::kLocked; }
  // After kHeld or kFailed: the folder that was refused, as it was given.
  const std::string& folder() const { return folder_; }
  // After kHeld: who holds it (this process's own id and name when another thread does).
  const LockHolder& holder() const { return holder_; }
  // After kFailed: the Win32 error code (ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ...).
  DWORD error() const { return error_; }

  // Gives up this object's locks (one level of each); the status becomes kUnlocked.
  void Release();

  // The identity of a folder's lock: its device and inode.
  struct Key {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
  };

 private:
  std::vector<Key> keys_;
  Status status_ = Status::kUnlocked;
  std::string folder_;
  LockHolder holder_;
  DWORD error_ = 0;
};

}  // namespace platform
