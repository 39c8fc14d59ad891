// Kernel-object handles, the per-thread last error and thread/process ids on POSIX.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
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

// Both ids are cached (the logging library asks for them on every line). A fork() gives the
// child a new process id and its one thread a new thread id: the child handler below, which runs
// on that thread, forgets both caches.
namespace {
std::atomic<DWORD> g_processId{0};
thread_local DWORD t_threadId = 0;

void ForgetIdsInChild() {
  g_processId.store(0, std::memory_order_relaxed);
  t_threadId = 0;
}

[[maybe_unused]] const int g_atforkRegistered = ::pthread_atfork(nullptr, nullptr, ForgetIdsInChild);
}  // namespace

DWORD GetCurrentThreadId() {
  if (t_threadId == 0) t_threadId = static_cast<DWORD>(::syscall(SYS_gettid));
  return t_threadId;
}

DWORD GetCurrentProcessId() {
  DWORD id = g_processId.load(std::memory_order_relaxed);
  if (id == 0) {
    id = static_cast<DWORD>(::getpid());
    g_processId.store(id, std::memory_order_relaxed);
  }
  return id;
}
