// Kernel-object handles, the per-thread last error and thread/process ids on POSIX.
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <unordered_set>

#include "KernelObject.h"

namespace platform {
namespace {

// Live objects: CloseHandle and From() accept only pointers registered here, so a stale
// or foreign handle yields ERROR_INVALID_HANDLE instead of undefined behaviour.
std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::unordered_set<const KernelObject*>& Registry() {
  static auto* live = new std::unordered_set<const KernelObject*>;
  return *live;
}

}  // namespace

KernelObject::KernelObject() : magic_(kMagic) {
  std::lock_guard lock(RegistryMutex());
  Registry().insert(this);
}

KernelObject::~KernelObject() {
  std::lock_guard lock(RegistryMutex());
  Registry().erase(this);
  magic_ = 0;
}

KernelObject* KernelObject::FromHandle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  auto* object = static_cast<KernelObject*>(handle);
  std::lock_guard lock(RegistryMutex());
  return Registry().count(object) ? object : nullptr;
}

}  // namespace platform

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

BOOL CloseHandle(HANDLE handle) {
  platform::KernelObject* object = platform::KernelObject::FromHandle(handle);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete object;
  return TRUE;
}

// Not cached: a cached id would survive fork() into the child with the parent's value.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
