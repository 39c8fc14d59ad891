// Scoped ownership of a handle's rotation lock, the named mutex that every handle of every
// process shares. Rotations hold it while they look at and rename a file, so that two writers of
// one file never rename it at the same time. File writes do not take it: the file is open for
// appending only. The mutex is recursive per thread, so a callback that logs while it is held
// does not block.
#pragma once

#include "LogHandle.h"

class RotateLockGuard {
 public:
  explicit RotateLockGuard(HANDLE lock) : lock_(lock) {
    DWORD r = WaitForSingleObject(lock_, INFINITE);
    owned_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
  }
  ~RotateLockGuard() {
    if (owned_) ReleaseMutex(lock_);
  }
  RotateLockGuard(const RotateLockGuard&) = delete;
  RotateLockGuard& operator=(const RotateLockGuard&) = delete;

  // False when the wait failed; the caller then does not own the lock.
  bool ok() const { return owned_; }

 private:
  HANDLE lock_;
  bool owned_ = false;
};
