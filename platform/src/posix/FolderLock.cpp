// Folder locks on POSIX: flock(LOCK_EX | LOCK_NB) on the folder opened O_RDONLY | O_DIRECTORY.
// flock() excludes between separate open()s even within one process, so the lock needs only one
// open description per folder and process: a registry keyed by device and inode keeps it with
// the thread that owns it and its count. The holder of a refused lock is read from /proc/locks
// (FLOCK lines: pid and major:minor:inode) and /proc/<pid>/comm.
// Threading: the registry's mutex guards every entry; nothing blocks while it is held.
#include "platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "PathResolve.h"

namespace platform {
namespace {

using Key = FolderLock::Key;

struct KeyLess {
  bool operator()(const Key& a, const Key& b) const {
    return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino;
  }
};

struct Entry {
  int fd = -1;    // the open folder that carries the flock
  pid_t pid = 0;  // the process that opened fd (a forked child inherits the entry, not the lock)
  std::thread::id owner;
  unsigned count = 0;
};

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
// Never destroyed: a thread may still release a lock while the process ends.
std::map<Key, Entry, KeyLess>& Registry() {
  static auto* entries = new std::map<Key, Entry, KeyLess>;
  return *entries;
}

// "/proc/<pid>/comm" without its newline; empty when unreadable.
std::string CommandName(long pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The process of the FLOCK line for `key` in /proc/locks:
//   "3: FLOCK  ADVISORY  WRITE 4711 fe:00:10953810 0 EOF" => 4711
// Waiters ("3: -> FLOCK ...") are skipped. A file system whose stat() device differs from the
// one the kernel lists (overlay, btrfs subvolumes) is matched by the inode alone when exactly
// one lock has it.
LockHolder HolderOf(const Key& key) {
  std::ifstream locks("/proc/locks");
  std::string line;
  long exact = 0, byInode = 0;
  int inodeMatches = 0;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string id, type, mode, access, where;
    long pid = 0;
    if (!(fields >> id >> type) || type != "FLOCK") continue;
    if (!(fields >> mode >> access >> pid >> where)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long ino = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &ino) != 3) continue;
    if (ino != key.ino) continue;
    ++inodeMatches;
    byInode = pid;
    if (makedev(major, minor) == key.dev) exact = pid;
  }
  LockHolder holder;
  holder.pid = exact != 0 ? exact : (inodeMatches == 1 ? byInode : 0);
  if (holder.pid > 0) holder.name = CommandName(holder.pid);
  return holder;
}

int OpenFolder(const std::string& native) {
  for (;;) {
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

enum class One { kLocked, kHeld, kFailed };

// Locks one folder for the calling thread; *key receives its identity when it is locked.
One LockOne(const std::string& folder, Key* key, LockHolder* holder, DWORD* error) {
  const std::string native = detail::ResolvePath(folder.c_str());
  if (native.empty()) {
    *error = ERROR_PATH_NOT_FOUND;
    return One::kFailed;
  }
  const int fd = OpenFolder(native);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const int reason = errno;
    *error = reason == ENOENT ? detail::MissingEntryError(native) : detail::ErrorFromErrno(reason);
    if (fd >= 0) ::close(fd);
    return One::kFailed;
  }
  *key = Key{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};

  std::lock_guard<std::mutex> guard(RegistryMutex());
  auto& registry = Registry();
  auto found = registry.find(*key);
  if (found != registry.end() && found->second.pid != ::getpid()) {
    // Inherited over fork: the flock stays the parent's; closing this copy leaves it so.
    ::close(found->second.fd);
    registry.erase(found);
    found = registry.end();
  }
  if (found != registry.end()) {
    ::close(fd);
    if (found->second.owner == std::this_thread::get_id()) {
      ++found->second.count;
      return One::kLocked;
    }
    holder->pid = ::getpid();
    holder->name = CommandName(holder->pid);
    return One::kHeld;
  }
  // A holder that has let go by the time it is looked up is gone: the lock is tried again, a
  // few times, rather than refused without a name.
  for (int tries = 0;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    const int reason = errno;
    if (reason == EWOULDBLOCK) {
      *holder = HolderOf(*key);
      if (holder->pid == 0 && ++tries < 3) continue;
      ::close(fd);
      return One::kHeld;
    }
    ::close(fd);
    *error = detail::ErrorFromErrno(reason);
    return One::kFailed;
  }
  registry.emplace(*key, Entry{fd, ::getpid(), std::this_thread::get_id(), 1});
  return One::kLocked;
}

// Gives up one level of the lock of `key`; the last level closes the folder, which drops the
// flock.
void UnlockOne(const Key& key) {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  auto& registry = Registry();
  const auto found = registry.find(key);
  if (found == registry.end()) return;
  Entry& entry = found->second;
  if (entry.pid == ::getpid() && --entry.count > 0) return;
  ::close(entry.fd);
  registry.erase(found);
}

}  // namespace

FolderLock FolderLock::TryLock(const std::vector<std::string>& folders) {
  FolderLock lock;
  lock.status_ = Status::kLocked;
  for (const std::string& folder : folders) {
    Key key;
    const One result = LockOne(folder, &key, &lock.holder_, &lock.error_);
    if (result == One::kLocked) {
      lock.keys_.push_back(key);
      continue;
    }
    lock.Release();
    lock.status_ = result == One::kHeld ? Status::kHeld : Status::kFailed;
    lock.folder_ = folder;
    break;
  }
  return lock;
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : keys_(std::move(other.keys_)),
      status_(other.status_),
      folder_(std::move(other.folder_)),
      holder_(std::move(other.holder_)),
      error_(other.error_) {
  other.keys_.clear();
  other.status_ = Status::kUnlocked;
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    Release();
    keys_ = std::move(other.keys_);
    status_ = other.status_;
    folder_ = std::move(other.folder_);
    holder_ = std::move(other.holder_);
    error_ = other.error_;
    other.keys_.clear();
    other.status_ = Status::kUnlocked;
  }
  return *this;
}

void FolderLock::Release() {
  for (auto key = keys_.rbegin(); key != keys_.rend(); ++key) UnlockOne(*key);
  keys_.clear();
  status_ = Status::kUnlocked;
}

}  // namespace platform
