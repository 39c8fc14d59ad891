// The copy phase's transaction over the game folder; see StagedFiles.h.
#include "StagedFiles.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string_view>

#include "CommitMoves.h"
#include "FileUtils.h"

namespace {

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

StagedFiles::StagedFiles(const std::string& gameDir) : gameDir_(gameDir) {
  fileSystems_.Cover(gameDir_);
}

StagedFiles::~StagedFiles() { RollBack(); }

std::string StagedFiles::StagedName(const std::string& target, unsigned n) {
  return target + kStagedTag + std::to_string(n);
}

std::string StagedFiles::AsideName(const std::string& target, unsigned n) {
  return target + kAsideTag + std::to_string(n);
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

void StagedFiles::RemoveLeftovers(const std::string& gameDir,
                                  const std::vector<std::string>& targets) {
  if (PathEntryExistsA(CommitListPath(gameDir).c_str())) return;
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

bool StagedFiles::MakeFolders(const std::string& name) {
  // A chain that fails takes away the folders it made itself.
  std::uint32_t made = 0;
  if (!CreateDirectoryChain(PathOf(name), true, &made)) return false;
  // The chain's `made` deepest folders are new: RollBack (or a turned-back commit) removes them
  // again. A "." component names the folder it stands in and made none.
  for (std::size_t cut = LastSeparator(name); made > 0 && cut != std::string::npos && cut > 0;
       cut = name.find_last_of("\\/", cut - 1)) {
    const std::string folder = name.substr(0, cut);
    const std::size_t start = LastSeparator(folder);
    const std::string_view last =
        std::string_view(folder).substr(start == std::string::npos ? 0 : start + 1);
    if (last.empty() || last == ".") continue;
    folders_.push_back(folder);
    --made;
  }
  return true;
}

bool StagedFiles::Cover(const std::string& name) {
  return fileSystems_.Cover(FileSystems::FolderOf(gameDir_, name));
}

bool StagedFiles::CanRemove(const std::string& name) const {
  const std::string target = PathOf(name);
  const DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  const std::string probe = target + kStagedTag + "probe";
  HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return DeleteFileA(probe.c_str()) != 0;
}

bool StagedFiles::Reserve(const std::string& staged) {
  HANDLE file = CreateFileA(PathOf(staged).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  staged_.push_back(staged);
  return true;
}

bool StagedFiles::Fill(const std::string& source, const std::string& staged,
                       const std::string& replaced) {
  const std::string path = PathOf(staged);
  if (!MoveFileExA(source.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    if (GetLastError() != ERROR_NOT_SAME_DEVICE) return false;
    if (!CopyFileA(source.c_str(), path.c_str(), FALSE)) return false;
  }
  return replaced.empty() || CopyFileOwnerAndModeA(PathOf(replaced).c_str(), path.c_str()) != 0;
}

StagedFiles::Outcome StagedFiles::Commit(const std::vector<CommitMove>& moves,
                                         std::size_t* failed) {
  const CommitList list{moves, folders_};
  if (!fileSystems_.Cover(gameDir_) || !WriteCommitList(gameDir_, list)) return Outcome::kNotBegun;
  // The staged bytes and the list reach the disk before any target moves.
  if (!fileSystems_.Flush()) {
    RemoveCommitList(gameDir_);
    return Outcome::kNotBegun;
  }
  const std::size_t at = MoveCommitForward(gameDir_, moves);
  if (at != moves.size()) {
    *failed = at;
    TurnBack(list);
    return Outcome::kMoveFailed;
  }
  // And the moves before anything old is deleted.
  if (!fileSystems_.Flush()) {
    TurnBack(list);
    return Outcome::kNotDurable;
  }
  staged_.clear();
  folders_.clear();
  // The list goes last: while it is there, a stopped run is completed from it.
  RemoveMovedAside(gameDir_, moves);
  RemoveCommitList(gameDir_);
  return Outcome::kDone;
}

bool StagedFiles::TurnBack(const CommitList& list) {
  if (!MoveCommitBack(gameDir_, list)) {
    // What is left to turn back is the list's to complete; nothing of it is touched here.
    staged_.clear();
    folders_.clear();
    return false;
  }
  RollBack();
  // The old entries are back on the disk before the list that could bring them back goes.
  if (!fileSystems_.Flush()) return false;
  return RemoveCommitList(gameDir_);
}

void StagedFiles::RollBack() {
  for (const std::string& name : staged_) DeleteFileForce(PathOf(name));
  staged_.clear();
  // Deeper folders first (a folder's name is longer than its parent's); one that is not empty,
  // because a committed file lies in it, stays.
  std::sort(folders_.begin(), folders_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& folder : folders_) RemoveDirectoryA(PathOf(folder).c_str());
  folders_.clear();
}
