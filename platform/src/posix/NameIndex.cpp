// The folder name index behind case-insensitive lookups. A folder is scanned once; from then on
// an inotify watch on it reports every entry that any process creates, deletes or renames, and
// each reported name is checked against the folder (fstatat) before the next answer, so the
// index always equals the folder as it is at the time of the lookup. The order of events does
// not matter (a swap of two names reports both), and nothing rests on timestamps, whose coarse
// granularity hides a change made within the same tick as the last look.
//
// A folder is indexed only on a local file system, where the kernel sees every change; other
// folders (network and FUSE file systems) and any failure (no inotify instance left, watch
// limit, unreadable folder, lost events) fall back to reading the whole folder, as before.
// Memory stays bounded: the least recently used folders leave the index beyond kMaxFolders or
// kMaxNames names in all.
//
// Threading: one mutex guards the whole index. A forked child drops the parent's index without
// touching the parent's watches (the inotify instance is shared across fork) and builds its own.
#include "NameIndex.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "PathResolve.h"

namespace platform::detail {
namespace {

constexpr std::size_t kMaxFolders = 256;
constexpr std::size_t kMaxNames = 1 << 17;
// IN_IGNORED (watch gone: folder deleted or unmounted) and IN_Q_OVERFLOW come unasked.
constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

struct FoldedHash {
  std::size_t operator()(const std::string& s) const {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a over the folded bytes
    for (const char c : s) h = (h ^ static_cast<unsigned char>(FoldAscii(c))) * 1099511628211ull;
    return static_cast<std::size_t>(h);
  }
};

struct FoldedEqual {
  bool operator()(const std::string& a, const std::string& b) const { return EqualsNoCase(a, b); }
};

// Exact names; names that differ only in case share a bucket and compare equal.
using NameSet = std::unordered_multiset<std::string, FoldedHash, FoldedEqual>;

// True for file systems on which the kernel itself performs every change, so inotify reports
// all of them. Network and FUSE file systems are missing on purpose: changes made elsewhere
// never reach this machine's watches.
bool IsLocalFileSystem(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<std::uint32_t>(fs.f_type)) {
    case 0xEF53u:      // ext2, ext3, ext4
    case 0x58465342u:  // xfs
    case 0x9123683Eu:  // btrfs
    case 0x01021994u:  // tmpfs
    case 0x858458F6u:  // ramfs
    case 0xF2F52010u:  // f2fs
    case 0x794C7630u:  // overlayfs
    case 0x2FC12FC1u:  // zfs
    case 0xCA451A4Eu:  // bcachefs
    case 0x3153464Au:  // jfs
    case 0x52654973u:  // reiserfs
    case 0x00004D44u:  // vfat
    case 0x2011BAB0u:  // exfat
    case 0x7366746Eu:  // ntfs3
      return true;
    default:
      return false;
  }
}

struct FolderKey {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderKey&) const = default;
};

struct FolderKeyHash {
  std::size_t operator()(const FolderKey& k) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.ino) * 31u +
                                      static_cast<std::uint64_t>(k.dev));
  }
};

struct Folder {
  FolderKey key{};
  std::string path;  // absolute; checked against `key` before a name is looked up in it
  int watch = -1;    // inotify watch descriptor
  NameSet names;
};

// A folder opened while the events of one read are applied.
struct OpenFolder {
  int fd = -1;
  int watch = -1;
  OpenFolder() = default;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder() { Reset(-1, -1); }
  void Reset(int newFd, int newWatch) {
    if (fd >= 0) ::close(fd);
    fd = newFd;
    watch = newWatch;
  }
};

class NameIndex {
 public:
  static NameIndex& Instance() {
    // Never destroyed: other threads may still look up names while the process exits.
    static NameIndex* index = new NameIndex;
    return *index;
  }

  // True with `match` set when the index answers for `folder`; false when the folder has to be
  // scanned instead.
  bool Find(const std::string& folder, std::string_view name, std::string& match) {
    std::lock_guard lock(mutex_);
    if (!Ready()) return false;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Events first: a folder deleted since the last look drops out before its inode number,
    // perhaps reused by the folder now at this path, is looked up.
    Drain();
    const FolderKey key{st.st_dev, st.st_ino};
    auto found = byKey_.find(key);
    if (found == byKey_.end()) {
      if (!Build(folder, key)) return false;
      Drain();  // changes made while the folder was read
      found = byKey_.find(key);
      if (found == byKey_.end()) return false;
    } else {
      folders_.splice(folders_.begin(), folders_, found->second);
    }
    Folder& entry = *found->second;
    const auto [first, last] = entry.names.equal_range(std::string(name));
    match.clear();
    for (auto it = first; it != last; ++it) {
      if (match.empty() || *it < match) match = *it;
    }
    return true;
  }

 private:
  using Folders = std::list<Folder>;  // most recently used first

  NameIndex() {
    ::pthread_atfork([] { Instance().mutex_.lock(); }, [] { Instance().mutex_.unlock(); },
                     [] { Instance().mutex_.unlock(); });
  }

  // An inotify instance of this very process; false when none can be had.
  bool Ready() {
    const pid_t pid = ::getpid();
    if (pid != owner_) {
      // A forked child shares the parent's instance: reading it would take the parent's events
      // and removing a watch would remove the parent's. Close this process's copies only.
      if (inotify_ >= 0) ::close(inotify_);
      folders_.clear();
      byKey_.clear();
      byWatch_.clear();
      names_ = 0;
      inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      owner_ = pid;
    }
    return inotify_ >= 0;
  }

  // Reads `path` into a new index entry under a watch set up before the first name is read.
  bool Build(const std::string& path, const FolderKey& key) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    std::string absolute = path;
    if (path.front() != '/') {
      char* cwd = ::getcwd(nullptr, 0);
      absolute = cwd != nullptr ? std::string(cwd) + "/" + path : std::string();
      std::free(cwd);
    }
    if (absolute.empty() || ::fstat(fd, &st) != 0 || FolderKey{st.st_dev, st.st_ino} != key ||
        !IsLocalFileSystem(fd)) {
      ::close(fd);
      return false;
    }
    // The watch goes on the folder just opened, not on whatever the path names by now.
    const int watch =
        ::inotify_add_watch(inotify_, ("/proc/self/fd/" + std::to_string(fd)).c_str(), kWatchMask);
    if (watch < 0) {
      ::close(fd);
      return false;
    }
    // The same descriptor again means the same folder under an old key: replace that entry,
    // keeping the watch.
    if (const auto stale = byWatch_.find(watch); stale != byWatch_.end()) Forget(stale->second);
    folders_.push_front(Folder{key, std::move(absolute), watch, {}});
    const auto entry = folders_.begin();
    byKey_[key] = entry;
    byWatch_[watch] = entry;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      Drop(entry);
      return false;
    }
    while (const dirent* item = ::readdir(dir)) {
      const std::string_view name(item->d_name);
      if (name == "." || name == "..") continue;
      entry->names.emplace(name);
    }
    ::closedir(dir);
    names_ += entry->names.size();
    Trim();
    return true;
  }

  // Applies every queued event. A reported name is looked up in the folder itself, so that the
  // index follows the folder's present state whatever the events were and in which order.
  void Drain() {
    OpenFolder open;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0 && errno != EAGAIN) DropAll();  // the queue can no longer be trusted
        return;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          DropAll();
          continue;
        }
        const auto found = byWatch_.find(event->wd);
        if (found == byWatch_.end()) continue;
        if (event->mask & IN_IGNORED) {
          Forget(found->second);  // the kernel removed the watch: folder deleted or unmounted
        } else if (event->len > 0) {
          Refresh(found->second, event->name, open);
        }
      }
    }
  }

  void Refresh(Folders::iterator entry, const char* name, OpenFolder& open) {
    if (open.watch != entry->watch) {
      // Events come in runs per folder: the folder stays open for the run.
      open.Reset(::open(entry->path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), entry->watch);
      struct stat st {};
      if (open.fd < 0 || ::fstat(open.fd, &st) != 0 ||
          FolderKey{st.st_dev, st.st_ino} != entry->key) {
        open.Reset(-1, -1);
        Drop(entry);  // moved away: read again under its new path when next needed
        return;
      }
    }
    struct stat st {};
    bool present = ::fstatat(open.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!present && errno != ENOENT) {
      Drop(entry);  // cannot tell: read the folder again when it is next needed
      return;
    }
    const std::string exact(name);
    auto [first, last] = entry->names.equal_range(exact);
    for (auto it = first; it != last; ++it) {
      if (*it != exact) continue;
      if (!present) {
        entry->names.erase(it);
        --names_;
      }
      return;
    }
    if (present) {
      entry->names.insert(exact);
      ++names_;
      Trim();
    }
  }

  // Evicts the least recently used folders beyond the limits; the newest always stays.
  void Trim() {
    while (folders_.size() > 1 && (folders_.size() > kMaxFolders || names_ > kMaxNames)) {
      Drop(std::prev(folders_.end()));
    }
  }

  // Removes a folder whose watch is still in place.
  void Drop(Folders::iterator entry) {
    ::inotify_rm_watch(inotify_, entry->watch);
    Forget(entry);
  }

  void DropAll() {
    while (!folders_.empty()) Drop(folders_.begin());
  }

  // Removes a folder from the index; its watch is gone already or removed by the caller.
  void Forget(Folders::iterator entry) {
    names_ -= entry->names.size();
    byKey_.erase(entry->key);
    byWatch_.erase(entry->watch);
    folders_.erase(entry);
  }

  std::mutex mutex_;
  pid_t owner_ = 0;
  int inotify_ = -1;
  Folders folders_;
  std::unordered_map<FolderKey, Folders::iterator, FolderKeyHash> byKey_;
  std::unordered_map<int, Folders::iterator> byWatch_;
  std::size_t names_ = 0;
};

// Reads the whole folder: the lookup of a folder the index cannot follow.
std::string ScanNoCase(const std::string& folder, std::string_view name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return {};
  std::string best;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view candidate(entry->d_name);
    if (candidate == "." || candidate == "..") continue;
    if (EqualsNoCase(candidate, name) && (best.empty() || candidate < best)) {
      best.assign(candidate);
    }
  }
  ::closedir(dir);
  return best;
}

}  // namespace

std::string FindNoCase(const std::string& folder, std::string_view name) {
  const std::string path = folder.empty() ? "." : folder;
  if (name.empty() || name == "." || name == "..") return {};
  std::string match;
  if (NameIndex::Instance().Find(path, name, match)) return match;
  return ScanNoCase(path, name);
}

}  // namespace platform::detail
