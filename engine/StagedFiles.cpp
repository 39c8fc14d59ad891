// The copy phase's transaction over the game folder; see StagedFiles.h.
#include "StagedFiles.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string_view>

#include "FileUtils.h"

namespace {

constexpr std::string_view kStagedTag = ".~tessel-";

// True when `text` begins with `prefix`, letter case aside (as the game folder's names compare).
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && _strnicmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Orders names as the game folder compares them: letter case aside.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return _stricmp(a.c_str(), b.c_str()) < 0;
  }
};

// Drops a run of decimal digits from the front; false when there is none.
bool SkipDigits(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  text.remove_prefix(n);
  return n > 0;
}

// Index of the last separator of a Windows-style path, npos when there is none.
std::size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

}  // namespace

StagedFiles::StagedFiles(const std::string& gameDir)
    : fileSystem_(OpenFileSystemA(gameDir.c_str())), gameDir_(gameDir) {}

StagedFiles::~StagedFiles() {
  RollBack();
  if (fileSystem_ != INVALID_HANDLE_VALUE) CloseHandle(fileSystem_);
}

std::string StagedFiles::StagedName(const std::string& target, unsigned n) {
  return target + std::string(kStagedTag) + std::to_string(n);
}

bool StagedFiles::IsLeftoverName(const std::string& fileName, const std::string& entry) {
  std::string_view rest(entry);
  if (!StartsWithNoCase(rest, fileName)) return false;
  rest.remove_prefix(fileName.size());
  if (StartsWithNoCase(rest, kStagedTag)) return true;
  if (!StartsWithNoCase(rest, ".~new")) return false;
  rest.remove_prefix(5);
  SkipDigits(rest);
  if (rest.empty()) return true;
  if (!StartsWithNoCase(rest, ".~cp")) return false;
  rest.remove_prefix(4);
  if (!SkipDigits(rest) || rest.empty() || rest.front() != '_') return false;
  rest.remove_prefix(1);
  return SkipDigits(rest) && rest.empty();
}

void StagedFiles::RemoveLeftovers(const std::vector<std::string>& targets) {
  // The targets' file names, by folder.
  std::map<std::string, std::set<std::string, NoCaseLess>> byFolder;
  for (const std::string& target : targets) {
    const std::size_t cut = LastSeparator(target);
    const std::string folder = cut == std::string::npos ? std::string(".") : target.substr(0, cut);
    byFolder[folder].insert(cut == std::string::npos ? target : target.substr(cut + 1));
  }
  for (const auto& [folder, names] : byFolder) {
    // Collect first: the listing is not to see its own folder change under it.
    std::vector<std::string> leftovers;
    _finddata_t entry{};
    const intptr_t listing = _findfirst((folder + "\\*.~*").c_str(), &entry);
    if (listing == -1) continue;
    do {
      if (entry.attrib & _A_SUBDIR) continue;
      // The target's name ends where one of the entry's ".~" begins.
      const std::string found = entry.name;
      for (std::size_t at = found.find(".~"); at != std::string::npos;
           at = found.find(".~", at + 1)) {
        const auto name = names.find(found.substr(0, at));
        if (name != names.end() && IsLeftoverName(*name, entry.name)) {
          leftovers.push_back(folder + "\\" + entry.name);
          break;
        }
      }
    } while (_findnext(listing, &entry) == 0);
    _findclose(listing);
    for (const std::string& path : leftovers) DeleteFileForce(path);
  }
}

bool StagedFiles::MakeFolders(const std::string& target) {
  // The folders of the chain that are missing now, deepest first.
  std::vector<std::string> missing;
  std::string folder = target;
  std::replace(folder.begin(), folder.end(), '/', '\\');
  for (std::size_t cut = folder.rfind('\\'); cut != std::string::npos && cut > 0;
       cut = folder.rfind('\\')) {
    folder.erase(cut);
    if (PathFileExistsA(folder.c_str())) break;
    missing.push_back(folder);
  }
  const bool made = CreateDirectoryChain(target, true);
  // Also after a failure: what the chain made before it is taken away again by RollBack.
  for (const std::string& f : missing) {
    const DWORD attributes = GetFileAttributesA(f.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      folders_.push_back(f);
    }
  }
  return made;
}

bool StagedFiles::CanRemove(const std::string& target) {
  const DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  const std::string probe = target + std::string(kStagedTag) + "probe";
  HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return DeleteFileA(probe.c_str()) != 0;
}

bool StagedFiles::Reserve(const std::string& staged) {
  HANDLE file = CreateFileA(staged.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  staged_.push_back(staged);
  return true;
}

bool StagedFiles::Fill(const std::string& source, const std::string& staged,
                       const std::string& replaced) {
  if (!MoveFileExA(source.c_str(), staged.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    if (GetLastError() != ERROR_NOT_SAME_DEVICE) return false;
    if (!CopyFileA(source.c_str(), staged.c_str(), FALSE)) return false;
  }
  return replaced.empty() || CopyFileOwnerAndModeA(replaced.c_str(), staged.c_str()) != 0;
}

bool StagedFiles::Flush() {
  if (fileSystem_ == INVALID_HANDLE_VALUE) fileSystem_ = OpenFileSystemA(gameDir_.c_str());
  return fileSystem_ != INVALID_HANDLE_VALUE && FlushFileSystem(fileSystem_) != 0;
}

bool StagedFiles::Commit(const std::string& staged, const std::string& target, bool readOnly) {
  // The move refuses read-only targets; the staged file already carries the mode to keep.
  if (readOnly) SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!MoveFileExA(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    if (readOnly) SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
    return false;
  }
  staged_.erase(std::remove(staged_.begin(), staged_.end(), staged), staged_.end());
  return true;
}

bool StagedFiles::Remove(const std::string& target) { return DeleteFileForce(target); }

void StagedFiles::RollBack() {
  for (const std::string& path : staged_) DeleteFileForce(path);
  staged_.clear();
  // Deeper folders first (a folder's name is longer than its parent's); one that is not empty,
  // because a committed file lies in it, stays.
  std::sort(folders_.begin(), folders_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& folder : folders_) RemoveDirectoryA(folder.c_str());
  folders_.clear();
}

void StagedFiles::Committed() {
  staged_.clear();
  folders_.clear();
}
