// The engine's whole-step fixture: the old and the new tree of a game, the version step built
// between them and a game folder made from the old tree, in a scratch folder of the test's own
// that is the current folder (and the temporary folder's home). Threading: the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "ZuPatchUser.h"
#include "patchkit/PatchBuilder.h"
#include "support/ScopedTempFolder.h"
#include "support/ScratchDir.h"

namespace enginetest {

struct StepTrees {
  explicit StepTrees(const char* name) : dir(name) {}

  testsupport::ScratchDir dir;
  testsupport::ScopedCurrentDir cwd{dir.path()};
  testsupport::ScopedTempFolder tmp{dir / "tmp"};
  std::filesystem::path oldTree = dir / "Old", newTree = dir / "New", game = dir / "Game",
                        payload = dir / "AutoPatch";
  std::string versionOld = "1.00.0000", versionNew = "1.00.0001";
  patchkit::PatchBuildResult built;

  // The same content in both trees.
  void Both(const std::string& name, std::uint64_t size, std::uint64_t seed) {
    patchkit::WriteGeneratedFile(oldTree / name, size, seed);
    patchkit::WriteGeneratedFile(newTree / name, size, seed);
  }
  // Old content and a changed copy of it, `grow` bytes longer.
  void Changed(const std::string& name, std::uint64_t size, std::uint64_t seed,
               std::uint64_t grow = 0) {
    patchkit::WriteGeneratedFile(oldTree / name, size, seed);
    patchkit::WriteChangedFile(oldTree / name, newTree / name, seed + 1, grow);
  }
  // A file of the new tree only.
  void New(const std::string& name, std::uint64_t size, std::uint64_t seed) {
    patchkit::WriteGeneratedFile(newTree / name, size, seed);
  }
  static void Bytes(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    testsupport::WriteFileBytes(file, bytes);
  }

  // Builds the step from the trees into `payload`, with this fixture's versions.
  void Build(patchkit::PatchBuildOptions options) {
    options.versionOld = versionOld;
    options.versionNew = versionNew;
    std::string error;
    EXPECT_TRUE(patchkit::BuildPatchStep(oldTree, newTree, payload, options, &built, &error))
        << error;
  }
  // Installs the old tree as the game folder.
  void Install() const {
    std::filesystem::copy(oldTree, game, std::filesystem::copy_options::recursive);
  }
  // Applies the built step to the game folder from the current folder, its payload folder named
  // `patchDir`.
  int Apply(const std::string& patchDir) const {
    ZuPatchUser engine(nullptr);
    engine.SetGameDir(game.string());
    engine.SetPatchFiles(built.patchInfoFile, patchDir);
    return engine.UpdatePatchFile();
  }
  int BuildAndApply(const patchkit::PatchBuildOptions& options) {
    Build(options);
    Install();
    return Apply(payload.string());
  }
};

}  // namespace enginetest
