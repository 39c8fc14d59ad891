// The run's own places and the records that would reach them; see OwnPlaces.h.
#include "OwnPlaces.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "ContainedPath.h"
#include "FileUtils.h"
#include "WorkFolders.h"
#include "platform/Win32.h"

namespace {

constexpr char kGameInfoName[] = "GameInfo.ini";

}  // namespace

OwnPlaces::OwnPlaces(const std::string& gameDir, const std::string& patchDir) : gameDir_(gameDir) {
  for (const std::string& folder : {std::string(kWorkDir), patchDir}) {
    if (const std::optional<Id> id = FolderId(folder)) folders_.push_back(*id);
  }
  if (const std::optional<Id> current = FolderId(".")) {
    files_.push_back({*current, EntryKey(kLaunchLogName), false});
  }
  if (const std::optional<Id> game = WayFolderId("", gameDir_)) {
    files_.push_back({*game, EntryKey(kGameInfoName), true});
  }
}

bool OwnPlaces::Reaches(const std::string& name, bool removal) {
  const std::vector<std::string_view> parts = NameComponents(name);
  if (parts.empty()) return false;
  // The folders on the way, one below the other: one of the run's own folders however it is
  // reached.
  std::string key, path = gameDir_;
  std::optional<Id> folder = WayFolderId(key, path);
  for (std::size_t i = 0; i + 1 < parts.size() && folder; ++i) {
    key += (key.empty() ? "" : "\\") + EntryKey(parts[i]);
    path += "\\";
    path += parts[i];
    folder = WayFolderId(key, path);
    if (folder && std::find(folders_.begin(), folders_.end(), *folder) != folders_.end()) {
      return true;
    }
  }
  if (!folder) return false;
  // The entry itself, in the folder it lies in: one of the run's own files.
  const std::string last = EntryKey(parts.back());
  return std::any_of(files_.begin(), files_.end(), [&](const File& file) {
    return file.folder == *folder && file.key == last && (removal || !file.removalOnly);
  });
}

std::optional<OwnPlaces::Id> OwnPlaces::FolderId(const std::string& path) {
  struct stat st {};
  if (path.empty() || win_stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  return Id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<OwnPlaces::Id> OwnPlaces::WayFolderId(const std::string& key,
                                                    const std::string& path) {
  const auto known = seen_.find(key);
  if (known != seen_.end()) return known->second;
  return seen_.emplace(key, FolderId(path)).first->second;
}
