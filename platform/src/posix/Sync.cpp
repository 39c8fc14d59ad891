// Named machine-wide mutexes on POSIX: per name, one process-wide record holds the thread that
// owns the mutex in this process (Win32 ownership is per thread and recursive) and one open lock
// file whose flock() excludes every other process. The kernel drops an flock() when its process
// ends, so a dead holder never blocks the others. Threading: the record's own mutex guards it;
// one thread per process waits in flock() at a time.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "KernelObject.h"
#include "platform/WinSync.h"

namespace platform {
namespace {

// The folder of the lock files: fixed, so every process of every user finds the same file.
constexpr const char* kLockFolder = "/tmp";

struct SharedMutex {
  std::string lockPath;  // empty for an unnamed mutex (no other process can name it)
  int fd = -1;
  pid_t pid = 0;  // the process that opened fd; a forked child opens its own
  std::mutex guard;
  std::condition_variable released;
  pid_t ownerTid = 0;  // thread of this process that owns the mutex, 0 = none
  unsigned count = 0;  // recursion depth of the owner
  int handles = 0;     // handles of this process that refer to the record
};

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, SharedMutex*>& Registry() {
  static auto* names = new std::map<std::string, SharedMutex*>;
  return *names;
}

pid_t ThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool ThreadAlive(pid_t tid) {
  return ::syscall(SYS_tgkill, ::getpid(), tid, 0) == 0 || errno != ESRCH;
}

// Opens (creating it readable and writable for everyone) the lock file; -1 with errno on failure.
int OpenLockFile(const std::string& path) {
  for (;;) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) return fd;
    if (errno == EACCES) {
      // Another user's file in a sticky folder: reading is enough for flock().
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd >= 0 || errno != ENOENT) return fd;
    }
    if (errno == EINTR) continue;
    if (errno != ENOENT) return -1;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      ::fchmod(fd, 0666);  // past the umask, so other users' processes can open it too
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) return -1;
  }
}

// In a forked child the record still names the parent's owner and shares the parent's open
// file description (and so its flock): start afresh with a description of the child's own.
// Caller holds record.guard.
bool RefreshAfterFork(SharedMutex& record) {
  if (record.pid == ::getpid()) return true;
  if (record.fd >= 0) ::close(record.fd);
  record.fd = record.lockPath.empty() ? -1 : OpenLockFile(record.lockPath);
  record.pid = ::getpid();
  record.ownerTid = 0;
  record.count = 0;
  return record.lockPath.empty() || record.fd >= 0;
}

// "Global\\LOGLIB_ROTATELOCK" => "/tmp/winmutex-LOGLIB_ROTATELOCK.lock"; characters other than
// letters, digits, '_', '.', '-' are written as %XX of their UTF-8 bytes. Empty for no name,
// false for a name the system would refuse.
bool LockPathForName(LPCWSTR name, std::string& path) {
  path.clear();
  if (name == nullptr) return true;
  std::wstring_view rest(name);
  for (std::wstring_view prefix : {std::wstring_view(L"Global\\"), std::wstring_view(L"Local\\")}) {
    if (rest.substr(0, prefix.size()) == prefix) {
      rest.remove_prefix(prefix.size());
      break;
    }
  }
  if (rest.empty()) return true;
  std::string utf8;
  for (wchar_t wc : rest) {
    auto c = static_cast<std::uint32_t>(wc);
    if (c == L'\\' || c > 0x10FFFF) return false;
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (c >> 18));
      utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  static const char kHex[] = "0123456789ABCDEF";
  path = std::string(kLockFolder) + "/winmutex-";
  for (unsigned char c : utf8) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '.' || c == '-';
    if (plain) {
      path += static_cast<char>(c);
    } else {
      path += '%';
      path += kHex[c >> 4];
      path += kHex[c & 15];
    }
  }
  path += ".lock";
  return true;
}

class MutexObject : public KernelObject {
 public:
  explicit MutexObject(SharedMutex* record) : record_(record) {}
  ~MutexObject() override {
    std::lock_guard lock(RegistryMutex());
    if (--record_->handles > 0) return;
    if (!record_->lockPath.empty()) Registry().erase(record_->lockPath);
    if (record_->fd >= 0) ::close(record_->fd);  // also drops a flock still held
    delete record_;
  }

  DWORD Wait(DWORD milliseconds);
  BOOL Release();

 private:
  // Takes the lock file for the thread that has just reserved the record.
  DWORD LockFile(DWORD milliseconds, std::chrono::steady_clock::time_point deadline);

  SharedMutex* record_;
};

DWORD MutexObject::LockFile(DWORD milliseconds, std::chrono::steady_clock::time_point deadline) {
  int fd = record_->fd;
  if (fd < 0) return WAIT_OBJECT_0;
  if (milliseconds == INFINITE) {
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return WAIT_FAILED;
    }
    return WAIT_OBJECT_0;
  }
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return WAIT_OBJECT_0;
    if (errno != EWOULDBLOCK && errno != EINTR) return WAIT_FAILED;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return WAIT_TIMEOUT;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
  }
}

DWORD MutexObject::Wait(DWORD milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  const pid_t self = ThreadId();
  std::unique_lock lock(record_->guard);
  if (!RefreshAfterFork(*record_)) {
    SetLastError(ERROR_GEN_FAILURE);
    return WAIT_FAILED;
  }
  if (record_->ownerTid == self) {
    ++record_->count;
    return WAIT_OBJECT_0;
  }
  // Another thread of this process owns it: wait for its release, or take over when that thread
  // has ended without releasing (the lock file is still held by this process then).
  while (record_->ownerTid != 0) {
    auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    if (milliseconds != INFINITE && deadline < slice) slice = deadline;
    record_->released.wait_until(lock, slice);
    if (record_->ownerTid != 0 && !ThreadAlive(record_->ownerTid)) {
      record_->ownerTid = self;
      record_->count = 1;
      return WAIT_ABANDONED;
    }
    if (record_->ownerTid != 0 && milliseconds != INFINITE &&
        std::chrono::steady_clock::now() >= deadline) {
      return WAIT_TIMEOUT;
    }
  }
  record_->ownerTid = self;  // reserved: other threads of this process now wait above
  lock.unlock();
  DWORD result = LockFile(milliseconds, deadline);
  lock.lock();
  if (result != WAIT_OBJECT_0) {
    record_->ownerTid = 0;
    record_->released.notify_one();
    if (result == WAIT_FAILED) SetLastError(ERROR_GEN_FAILURE);
    return result;
  }
  record_->count = 1;
  return WAIT_OBJECT_0;
}

BOOL MutexObject::Release() {
  std::lock_guard lock(record_->guard);
  RefreshAfterFork(*record_);
  if (record_->ownerTid != ThreadId() || record_->count == 0) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (--record_->count == 0) {
    if (record_->fd >= 0) ::flock(record_->fd, LOCK_UN);
    record_->ownerTid = 0;
    record_->released.notify_one();
  }
  return TRUE;
}

}  // namespace
}  // namespace platform

HANDLE CreateMutexW(void* /*lpMutexAttributes*/, BOOL bInitialOwner, LPCWSTR name) {
  using namespace platform;
  std::string lockPath;
  if (!LockPathForName(name, lockPath)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  SharedMutex* record = nullptr;
  bool existed = false;
  {
    std::lock_guard lock(RegistryMutex());
    if (!lockPath.empty()) {
      auto found = Registry().find(lockPath);
      if (found != Registry().end()) {
        record = found->second;
        existed = true;
      }
    }
    if (record == nullptr) {
      int fd = -1;
      if (!lockPath.empty()) {
        fd = OpenLockFile(lockPath);
        if (fd < 0) {
          SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE);
          return nullptr;
        }
      }
      record = new SharedMutex;
      record->lockPath = lockPath;
      record->fd = fd;
      record->pid = ::getpid();
      if (!lockPath.empty()) Registry()[lockPath] = record;
    }
    ++record->handles;
  }
  auto* object = new MutexObject(record);
  if (bInitialOwner) object->Wait(INFINITE);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return object->AsHandle();
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto* mutex = platform::KernelObject::From<platform::MutexObject>(handle);
  if (mutex == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return mutex->Wait(milliseconds);
}

BOOL ReleaseMutex(HANDLE handle) {
  auto* mutex = platform::KernelObject::From<platform::MutexObject>(handle);
  if (mutex == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return mutex->Release();
}
