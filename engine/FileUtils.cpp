// File-system helpers and the launch log; see FileUtils.h.
#include "FileUtils.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/Win32.h"

namespace {

// Clears the read-only bit of an existing entry, keeping its other attributes.
bool ClearReadOnly(const char* path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
  return SetFileAttributesA(path, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) != 0;
}

// Closes a _findfirst listing on every way out of DeleteDirectoryTree's walk.
class FindGuard {
 public:
  explicit FindGuard(intptr_t handle) : handle_(handle) {}
  ~FindGuard() { Close(); }
  FindGuard(const FindGuard&) = delete;
  FindGuard& operator=(const FindGuard&) = delete;
  void Close() {
    if (handle_ != -1) _findclose(handle_);
    handle_ = -1;
  }

 private:
  intptr_t handle_;
};

}  // namespace

std::int64_t GetFileSizeByName(std::string path) {
  if (path.empty()) return -1;
  // Read-only, hidden, system and archive attribute bits with a sequential-scan hint.
  constexpr DWORD kFlags = FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_READONLY |
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            kFlags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  DWORD high = 0;
  SetLastError(ERROR_SUCCESS);
  const DWORD low = GetFileSize(file, &high);
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (low == INVALID_FILE_SIZE && error != ERROR_SUCCESS) return -1;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

namespace {

// The folder part of a CreateDirectoryChain argument: '/' as '\\', one trailing '\\' dropped,
// and with `lastIsFile` the last component cut off. False when the path is too short.
bool ChainFolder(std::string& path, bool lastIsFile) {
  if (path.size() < 2) return false;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  if (path.back() == '\\') path.pop_back();
  if (lastIsFile) {
    const std::size_t cut = path.rfind('\\');
    if (cut != std::string::npos) path.erase(cut);
  }
  return true;
}

}  // namespace

bool CreateDirectoryChain(std::string path, bool lastIsFile, std::uint32_t* made) {
  if (made != nullptr) *made = 0;
  if (!ChainFolder(path, lastIsFile) || path.empty()) return false;
  DWORD count = 0;
  // A name that exists as a file counts as made, as a single folder call would tell.
  if (!platform::CreateFolderChain(path.c_str(), &count)) {
    return GetLastError() == ERROR_ALREADY_EXISTS;
  }
  if (made != nullptr) *made = count;
  return true;
}

bool RemoveDirectoryChain(std::string path, bool lastIsFile, std::uint32_t made) {
  if (made == 0) return true;
  if (!ChainFolder(path, lastIsFile)) return false;
  return platform::RemoveFolderChain(path.c_str(), made) != 0;
}

bool CreateDirectoryRecursive(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  // One walk along the path; a name that exists (a file too) is what was asked for.
  if (platform::CreateFolderChain(path, nullptr)) return true;
  return GetLastError() == ERROR_ALREADY_EXISTS;
}

bool DeleteDirectoryTree(std::string folder) {
  // An empty name would list the root of the current drive ("\\*"); never walk that.
  if (folder.empty()) return false;
  // A root that is a link to a folder goes as a link: its target lies outside the tree and is
  // never walked. An empty folder goes the same way, in one call.
  if (RemoveDirectoryA(folder.c_str())) return true;
  _finddata_t entry{};
  const intptr_t handle = _findfirst((folder + "\\*").c_str(), &entry);
  if (handle == -1) return false;
  FindGuard listing(handle);
  do {
    const std::string name = entry.name;
    const std::string child = folder + "\\" + name;
    if (entry.attrib & _A_SUBDIR) {
      if (name == "." || name == "..") continue;
      // A link to a folder is listed as a folder; deleting it as a file removes the link alone,
      // while walking it would delete the linked folder's content outside the tree. A real
      // folder refuses DeleteFileA without any change.
      if (DeleteFileA(child.c_str())) continue;
      if (!DeleteDirectoryTree(child)) return false;
    } else if (!DeleteFileA(child.c_str())) {
      return false;
    }
  } while (_findnext(handle, &entry) == 0);
  listing.Close();
  return RemoveDirectoryA(folder.c_str()) != 0;
}

bool FileExists(std::string path) { return PathFileExistsA(path.c_str()) != 0; }

bool DeleteFileForce(const std::string& path) {
  // Read-only is cleared on the file itself only: through a link it would reach whatever the
  // link points to, while the delete removes the link alone.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  return DeleteFileA(path.c_str()) != 0;
}

bool CopyFileForce(std::string source, std::string target) {
  if (!PathFileExistsA(source.c_str())) return false;
  if (PathFileExistsA(target.c_str())) {
    const DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (!ClearReadOnly(target.c_str(), attributes)) return false;
  }
  return CopyFileA(source.c_str(), target.c_str(), FALSE) != 0;
}

int SplitByComma(std::vector<std::string>& list, const char* text) {
  list.clear();
  if (text == nullptr) return 0;
  const char* piece = text;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == '\0') {
      if (p != piece) list.emplace_back(piece, p);
      if (*p == '\0') break;
      piece = p + 1;
    }
  }
  return static_cast<int>(list.size());
}

bool WriteBufferToFile(const char* path, const void* data, int length) {
  if (path == nullptr || length < 0 || (data == nullptr && length > 0)) return false;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // A folder is not a file to replace.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  if (!ClearReadOnly(path, attributes)) return false;
  FILE* file = win_fopen(path, "wb+");
  if (file == nullptr) return false;
  const std::size_t size = static_cast<std::size_t>(length);
  bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

void WriteLaunchLog(const char* format, ...) {
  char text[1024] = {};
  if (format == nullptr) format = "";
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::printf("%s\n", text);

  FILE* log = win_fopen(kLaunchLogName, "a");
  if (log == nullptr) log = win_fopen(kLaunchLogName, "w");
  if (log == nullptr) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  std::fprintf(log, "[%02d_%02d:%02d:%02d]: %s\n", now.wDay, now.wHour, now.wMinute, now.wSecond,
               text);
  std::fclose(log);
}
