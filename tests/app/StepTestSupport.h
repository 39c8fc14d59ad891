// Helpers of the app tests that run real version steps: game trees and the steps between them
// built by the patch kit, their payload embedded as the executable's resources, and the begun
// commit that a run killed in its copy phase leaves in a game folder.
#pragma once

#include <QByteArray>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CommitList.h"
#include "SkinTestSupport.h"
#include "UpdateTestSupport.h"
#include "patchkit/PatchBuilder.h"
#include "support/ScratchDir.h"

namespace apptest {

inline std::string stepFolder(const std::string& from, const std::string& to) {
  return "AutoPatch_" + from + "_" + to;
}

// A built step: its payload files, embedded as the resources of its table records.
struct Step {
  std::string from, to;
  patchkit::PatchBuildResult built;
  std::filesystem::path payload;
  // Package files first, then the patch-info file, as the packaging tool lists them.
  std::vector<std::string> files() const {
    std::vector<std::string> names = built.packageFiles;
    names.push_back(built.patchInfoFile);
    return names;
  }
  std::string path(const std::string& file) const { return stepFolder(from, to) + "\\" + file; }
};

// Three game trees: A, then B (a file changed, one added, one removed), then C.
inline void writeTrees(const std::filesystem::path& root) {
  patchkit::WriteGeneratedFile(root / "A" / "data" / "a.dat", 40000, 1);
  patchkit::WriteGeneratedFile(root / "A" / "b.txt", 3000, 2);
  patchkit::WriteGeneratedFile(root / "A" / "old.bin", 500, 3);
  patchkit::WriteChangedFile(root / "A" / "data" / "a.dat", root / "B" / "data" / "a.dat", 4, 700);
  patchkit::WriteGeneratedFile(root / "B" / "b.txt", 3000, 2);
  patchkit::WriteGeneratedFile(root / "B" / "data" / "c.dat", 9000, 5);
  patchkit::WriteChangedFile(root / "B" / "data" / "a.dat", root / "C" / "data" / "a.dat", 6);
  patchkit::WriteGeneratedFile(root / "C" / "b.txt", 3000, 2);
  patchkit::WriteGeneratedFile(root / "C" / "data" / "c.dat", 9000, 5);
  patchkit::WriteGeneratedFile(root / "C" / "d.dat", 1200, 7);
}

inline Step buildStep(const std::filesystem::path& root, const std::string& oldTree,
                      const std::string& newTree, const std::string& from, const std::string& to) {
  Step step{from, to, {}, root / ("payload_" + oldTree + newTree)};
  patchkit::PatchBuildOptions options;
  options.versionOld = from;
  options.versionNew = to;
  std::string error;
  if (!patchkit::BuildPatchStep(root / oldTree, root / newTree, step.payload, options, &step.built,
                                &error)) {
    qWarning("step %s: %s", oldTree.c_str(), error.c_str());
  }
  return step;
}

// The table records and payload resources of the steps, ids from 189 on.
inline void embedSteps(apptest::ResourceTable& resources, const std::vector<const Step*>& steps) {
  QByteArray table;
  WORD id = 189;
  for (const Step* step : steps) {
    for (const std::string& file : step->files()) {
      const std::string bytes = testsupport::ReadFileBytes(step->payload / file);
      table += apptest::infoRecord(id, step->from, step->to, step->path(file));
      resources.add(step->path(file).c_str(), id, QByteArray(bytes.data(), int(bytes.size())));
      ++id;
    }
  }
  resources.add("InFo", 188, table);
}

inline void copyTree(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directories(to);
  std::filesystem::copy(
      from, to,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

// Leaves in `game` what a run updating it to `newTree` leaves when it is killed right after its
// commit began: each new and changed file of `newTree` staged beside its target, and the
// commit's list (deleted files too, "GameInfo.ini" last) written by the engine's own writer;
// nothing has moved yet. With `spoiled`, the first staged file does not have the MD5 that the
// list names, so the commit can only be turned back.
inline bool writeBegunCommit(const std::filesystem::path& game,
                             const std::filesystem::path& newTree, bool spoiled) {
  const std::vector<std::string> oldFiles = patchkit::ListTreeFiles(game);
  std::vector<std::string> newFiles = patchkit::ListTreeFiles(newTree);
  std::stable_partition(newFiles.begin(), newFiles.end(),
                        [](const std::string& name) { return name != "GameInfo.ini"; });
  const auto contains = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  // "data/a.dat" => "data\\a.dat", as the records name it.
  const auto windowsName = [](std::string name) {
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
  };
  CommitList list;
  int n = 1;
  bool spoil = spoiled;
  for (const std::string& name : oldFiles) {
    if (contains(newFiles, name)) continue;
    const std::string aside = windowsName(name) + kAsideTag + std::to_string(n++);
    list.moves.push_back({windowsName(name), "", aside, ""});
  }
  for (const std::string& name : newFiles) {
    const std::string bytes = testsupport::ReadFileBytes(newTree / name);
    const bool existed = contains(oldFiles, name);
    if (existed && testsupport::ReadFileBytes(game / name) == bytes) continue;
    const std::string suffix = std::to_string(n++);
    testsupport::WriteFileBytes(game / (name + kStagedTag + suffix),
                                spoil ? std::string("not what the list names") : bytes);
    spoil = false;
    list.moves.push_back({windowsName(name), windowsName(name) + kStagedTag + suffix,
                          existed ? windowsName(name) + kAsideTag + suffix : "",
                          patchkit::FileMd5(newTree / name)});
  }
  return WriteCommitList(game.string(), list);
}

}  // namespace apptest
