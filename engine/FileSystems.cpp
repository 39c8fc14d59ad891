// The file systems of one transaction; see FileSystems.h.
#include "FileSystems.h"

FileSystems::~FileSystems() {
  for (const Held& held : held_) CloseHandle(held.handle);
}

bool FileSystems::Cover(const std::string& path) {
  // A spelling already covered skips the open; a path whose open or identity fails is not
  // recorded, so a later call tries again.
  if (covered_.count(path) != 0) return true;
  const HANDLE handle = OpenFileSystemA(path.c_str());
  if (handle == INVALID_HANDLE_VALUE) return false;
  ULONGLONG identity = 0;
  if (!GetFileSystemIdentity(handle, &identity)) {
    CloseHandle(handle);
    return false;
  }
  covered_.insert(path);
  for (const Held& held : held_) {
    if (held.identity == identity) {
      // This file system is already held under another path, so the new handle is closed and the
      // first one is kept.
      CloseHandle(handle);
      return true;
    }
  }
  held_.push_back({identity, handle});
  return true;
}

std::string FileSystems::FolderOf(const std::string& base, const std::string& name) {
  const std::size_t cut = name.find_last_of("\\/");
  return cut == std::string::npos ? base : base + "\\" + name.substr(0, cut);
}

bool FileSystems::Flush() {
  bool flushed = true;
  for (const Held& held : held_) {
    // A failure does not stop the loop, so every other file system is still flushed.
    if (!FlushFileSystem(held.handle)) flushed = false;
  }
  return flushed;
}
