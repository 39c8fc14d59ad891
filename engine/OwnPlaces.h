// The entries a version step's records must never reach: the run's work folder ("TempUpdata"),
// its payload folder and its log ("Launch.log"), which lie in the current folder and so inside
// the game folder whenever the patcher runs there, and, for a removal, the game's own
// "GameInfo.ini", which every later run reads. A record reaches one when the game folder
// resolves its name to it or to anything below it: '/' and '\\' alike, "." components skipped,
// letter case aside, and through links, since the folders on a record's way are known by what
// they are (device and inode), not by how they are spelt.
// Threading: one object per copy phase, on the run's thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class OwnPlaces {
 public:
  // `gameDir` as the run was given it; `patchDir`, the step's payload folder, as the run names
  // it (relative to the current folder, or a full path). Both folders of the run exist by the
  // copy phase, so they are known by what they are.
  OwnPlaces(const std::string& gameDir, const std::string& patchDir);

  // True when `name`, a contained record name, reaches one of the places or anything below
  // them. `removal` adds the game's "GameInfo.ini".
  //   current folder = game folder: "TempUpdata\\Unzip\\x", "launch.LOG",
  //   "AutoPatch_1_2\\extra.dat" => true; ".\\GameInfo.ini" => true as a removal only
  bool Reaches(const std::string& name, bool removal);

 private:
  // A folder's identity: its device and inode.
  struct Id {
    std::uint64_t dev = 0, ino = 0;
    bool operator==(const Id&) const = default;
  };
  // A file of the run's own, which may not exist yet: by the identity of its folder and the key
  // of its name there.
  struct File {
    Id folder;
    std::string key;
    bool removalOnly;
  };

  // The identity of the folder `path` (links followed); none when it is missing or no folder.
  static std::optional<Id> FolderId(const std::string& path);
  // FolderId of the folder `path` on a record's way, remembered by its key below the game
  // folder ("" for the game folder itself), so each is looked up once per copy phase.
  std::optional<Id> WayFolderId(const std::string& key, const std::string& path);

  std::string gameDir_;
  std::vector<Id> folders_;                        // the work folder and the payload folder
  std::vector<File> files_;                        // the log, and the game's "GameInfo.ini"
  std::map<std::string, std::optional<Id>> seen_;  // the folders on the records' way, by key
};
