// The run's own places and the records that would reach them; see OwnPlaces.h.
#include "OwnPlaces.h"

#include <sys/stat.h>

#include <string_view>

#include "ContainedPath.h"
#include "FileUtils.h"
#include "WorkFolders.h"
#include "platform/Win32.h"

namespace {

constexpr char kGameInfoName[] = "GameInfo.ini";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The components that name an entry: "." and empty ones dropped, as EntryKey drops them.
//   ".\\a//b" => {a, b}
std::vector<std::string_view> Components(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// `path` split at its last separator: ("AutoPatch_1_2", "") => (".", "AutoPatch_1_2").
std::pair<std::string, std::string> SplitLast(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && IsSeparator(trimmed.back())) trimmed.pop_back();
  const std::size_t cut = trimmed.find_last_of("\\/");
  if (cut == std::string::npos) return {".", trimmed};
  return {cut == 0 ? trimmed.substr(0, 1) : trimmed.substr(0, cut), trimmed.substr(cut + 1)};
}

}  // namespace

OwnPlaces::OwnPlaces(const std::string& gameDir, const std::string& patchDir) : gameDir_(gameDir) {
  if (const std::optional<Id> current = FolderId(".")) {
    places_.push_back({*current, EntryKey(kWorkDir), false});
    places_.push_back({*current, EntryKey(kLaunchLogName), false});
  }
  if (const std::optional<Id> work = FolderId(kWorkDir)) folders_.push_back(*work);
  if (!patchDir.empty()) {
    const auto [parent, last] = SplitLast(patchDir);
    const std::optional<Id> folder = FolderId(parent);
    if (folder && !last.empty()) places_.push_back({*folder, EntryKey(last), false});
    if (const std::optional<Id> payload = FolderId(patchDir)) folders_.push_back(*payload);
  }
  if (const std::optional<Id> game = WayFolderId("", gameDir_)) {
    places_.push_back({*game, EntryKey(kGameInfoName), true});
  }
}

bool OwnPlaces::Reaches(const std::string& name, bool removal) {
  const std::vector<std::string_view> parts = Components(name);
  std::string key, path = gameDir_;
  std::optional<Id> folder = WayFolderId(key, path);
  for (std::size_t i = 0; i < parts.size() && folder; ++i) {
    const std::string part = EntryKey(parts[i]);
    for (const Place& place : places_) {
      if (place.folder == *folder && place.key == part && (removal || !place.removalOnly)) {
        return true;
      }
    }
    if (i + 1 == parts.size()) break;
    // The next folder on the way: one of the places' own folders however it is reached.
    key += (key.empty() ? "" : "\\") + part;
    path += "\\";
    path += parts[i];
    folder = WayFolderId(key, path);
    for (const Id& own : folders_) {
      if (folder && *folder == own) return true;
    }
  }
  return false;
}

std::optional<OwnPlaces::Id> OwnPlaces::FolderId(const std::string& path) {
  struct stat st {};
  if (win_stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return Id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<OwnPlaces::Id> OwnPlaces::WayFolderId(const std::string& key,
                                                    const std::string& path) {
  const auto known = seen_.find(key);
  if (known != seen_.end()) return known->second;
  return seen_.emplace(key, FolderId(path)).first->second;
}
