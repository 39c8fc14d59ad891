// The C runtime's folder listing (_findfirst/_findnext/_findclose) with Windows patterns.
// A listing is read whole when it starts; handles live in a table guarded by a mutex, so any
// thread may use them (one listing by one thread at a time).
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "PathResolve.h"
#include "platform/WinFiles.h"

namespace platform::detail {
namespace {

// '*' any run, '?' any one character, the rest without regard to case.
//   ("*.txt", "A.TXT") => true    ("a?c", "abc") => true    ("*.*", "readme") => true
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // "x.*" also matches "x" on Windows, which makes "*.*" match every name.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      WildcardMatch(pattern.substr(0, pattern.size() - 2), name)) {
    return true;
  }
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace
}  // namespace platform::detail

namespace {

using platform::detail::WildcardMatch;

struct Listing {
  std::vector<_finddata_t> entries;
  std::size_t next = 0;
};

std::mutex& TableMutex() {
  static std::mutex m;
  return m;
}
std::map<std::intptr_t, std::unique_ptr<Listing>>& Table() {
  static auto* table = new std::map<std::intptr_t, std::unique_ptr<Listing>>;
  return *table;
}
std::intptr_t g_nextHandle = 1;

bool LessNoCase(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char x = platform::detail::FoldAscii(a[i]);
    const char y = platform::detail::FoldAscii(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

_finddata_t MakeEntry(const std::string& folder, const std::string& name) {
  _finddata_t data{};
  const std::string full = folder + "/" + name;
  struct stat st {};
  if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) st = {};
  if (S_ISDIR(st.st_mode)) data.attrib |= _A_SUBDIR;
  if (st.st_mode != 0 && !platform::detail::HasWriteBits(st.st_mode)) data.attrib |= _A_RDONLY;
  data.time_create = st.st_ctime;
  data.time_access = st.st_atime;
  data.time_write = st.st_mtime;
  data.size = S_ISDIR(st.st_mode) ? 0 : static_cast<_fsize_t>(st.st_size);
  const std::size_t length = std::min(name.size(), sizeof(data.name) - 1);
  std::memcpy(data.name, name.data(), length);
  data.name[length] = '\0';
  return data;
}

}  // namespace

std::intptr_t _findfirst(const char* filespec, struct _finddata_t* fileinfo) {
  if (filespec == nullptr || fileinfo == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // Split "folder\\pattern" at the last separator; the folder follows the path rules.
  const std::string spec(filespec);
  const std::size_t cut = spec.find_last_of("\\/");
  std::string pattern = cut == std::string::npos ? spec : spec.substr(cut + 1);
  std::string folderSpec = cut == std::string::npos ? std::string() : spec.substr(0, cut + 1);
  if (cut == std::string::npos && spec.size() >= 2 && spec[1] == ':') {
    folderSpec = spec.substr(0, 2) + "\\";
    pattern = spec.substr(2);
  }
  const std::string folder =
      folderSpec.empty() ? std::string(".") : platform::detail::ResolvePath(folderSpec.c_str());

  std::vector<std::string> names;
  if (!pattern.empty()) {
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name(entry->d_name);
        if (WildcardMatch(pattern, name)) names.push_back(name);
      }
      ::closedir(dir);
    }
  }
  if (names.empty()) {
    errno = ENOENT;
    return -1;
  }
  // "." and ".." first, as a Windows volume lists them, then the names without regard to case.
  auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return LessNoCase(a, b);
  });

  auto listing = std::make_unique<Listing>();
  listing->entries.reserve(names.size());
  for (const auto& name : names) listing->entries.push_back(MakeEntry(folder, name));
  *fileinfo = listing->entries[0];
  listing->next = 1;
  std::lock_guard lock(TableMutex());
  const std::intptr_t handle = g_nextHandle++;
  Table()[handle] = std::move(listing);
  return handle;
}

int _findnext(std::intptr_t handle, struct _finddata_t* fileinfo) {
  std::lock_guard lock(TableMutex());
  const auto it = Table().find(handle);
  if (it == Table().end() || fileinfo == nullptr) {
    errno = EINVAL;
    return -1;
  }
  Listing& listing = *it->second;
  if (listing.next >= listing.entries.size()) {
    errno = ENOENT;
    return -1;
  }
  *fileinfo = listing.entries[listing.next++];
  return 0;
}

int _findclose(std::intptr_t handle) {
  std::lock_guard lock(TableMutex());
  if (Table().erase(handle) == 0) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}
