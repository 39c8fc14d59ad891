// demogame: generates, always the same way (fixed seeds), a demo game at version "0.01.0000",
// its version "0.01.0001", and the payload of the step between them laid out for embedding:
// payload.manifest, the payload table "InFo" 188, the title "msg" 187 and the step's zip package
// (189) and patch-info file (190) under "AutoPatch_0.01.0000_0.01.0001".
//
//   demogame <game-folder-to-create> <payload-folder-to-create> [<expected-new-game-folder>]
//
// The step uses every kind of file record: new, changed (as tagged deltas and as whole files)
// and deleted, with LZMA-wrapped and extra-tagged members. A folder that already exists is
// replaced only when it is empty or holds what an earlier run wrote; anything else is refused.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "patchkit/PatchBuilder.h"

namespace {

namespace fs = std::filesystem;
using patchkit::FileChange;
using patchkit::MemberForm;

constexpr const char* kFrom = "0.01.0000";
constexpr const char* kTo = "0.01.0001";
constexpr const char* kTitle = "HLD4_手动补丁_0.01.0000_0.01.0001:e";
constexpr const char* kPayloadMarker = "payload.manifest";
// In both game trees, where it stays as a file that the step leaves unchanged.
constexpr const char* kTreeMarker = ".demogame";
constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;
constexpr int kFileCount = 300;
constexpr const char* kBigFile = "data/world.pak";

// A stable hash (std::hash may differ between libraries): FNV-1a.
std::uint64_t Fnv(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

// True when `folder` may be replaced: it does not exist, is empty, or holds `marker` (what this
// tool wrote). The marker of a game tree is a file of its own, since every real game folder
// holds "GameInfo.ini".
bool MayReplace(const fs::path& folder, const char* marker) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) return true;
  if (fs::is_directory(folder, ec) && (fs::is_empty(folder, ec) || fs::exists(folder / marker))) {
    return true;
  }
  std::fprintf(stderr, "demogame: %s exists and was not made by demogame\n",
               folder.string().c_str());
  return false;
}

// Makes `folder` empty but for `marker`.
void Recreate(const fs::path& folder, const char* marker) {
  fs::remove_all(folder);
  // The marker goes in first, so that a run cut short leaves a folder the next run may replace.
  fs::create_directories(folder);
  std::ofstream(folder / marker) << "";
}

std::string FileName(int i) {
  static const char* const kFolders[] = {"data", "data/maps", "sound",   "sound/music",
                                         "ui",   "ui/fonts",  "scripts", "bin"};
  return std::string(kFolders[i % 8]) + "/file" + std::to_string(i) + ".dat";
}

// Old tree: kFileCount files from 1 KiB to about 200 KiB, and one large file.
// New tree: every tenth file deleted, two in ten changed, a few new ones, the large one changed.
void MakeTrees(const fs::path& oldTree, const fs::path& newTree) {
  patchkit::WriteGeneratedFile(oldTree / kBigFile, 24 * kMiB, 1000);
  patchkit::WriteChangedFile(oldTree / kBigFile, newTree / kBigFile, 1001);
  for (int i = 0; i < kFileCount; ++i) {
    const std::string name = FileName(i);
    const std::uint64_t size = kKiB + (Fnv(name) % (200 * kKiB));
    patchkit::WriteGeneratedFile(oldTree / name, size, 10 + i);
    switch (i % 10) {
      case 0:
        break;  // deleted
      case 1:
      case 2:
        patchkit::WriteChangedFile(oldTree / name, newTree / name, 5000 + i, i % 3 * kKiB);
        break;
      default:
        fs::create_directories((newTree / name).parent_path());
        fs::copy_file(oldTree / name, newTree / name);
        break;
    }
  }
  for (int i = 0; i < 12; ++i) {
    patchkit::WriteGeneratedFile(newTree / ("dlc/pack" + std::to_string(i) + ".dat"),
                                    kKiB + i * 9000, 9000 + i);
  }
}

MemberForm FormOf(const std::string& name, FileChange change) {
  MemberForm form;
  if (name == kBigFile) {  // whole and plain, so that its unzip and copy take a visible while
    form.delta = false;
    form.copyTag = true;
    return form;
  }
  const std::uint64_t h = Fnv(name);
  form.delta = change == FileChange::kChanged && h % 3 != 0;
  form.lzma = (h >> 8) % 3 == 0;
  form.copyTag = (h >> 16) % 4 == 0;
  form.reserveTag = (h >> 24) % 4 == 0;
  return form;
}

bool WritePayloadTable(const fs::path& file, const std::string& folder,
                       const std::vector<std::pair<std::uint32_t, std::string>>& records) {
  std::string table;
  for (const auto& [id, name] : records) {
    char record[392] = {};
    for (int b = 0; b < 4; ++b) record[b] = static_cast<char>((id >> (8 * b)) & 0xFF);
    std::strncpy(record + 4, kFrom, 63);
    std::strncpy(record + 68, kTo, 63);
    std::strncpy(record + 132, (folder + "\\" + name).c_str(), 259);
    table.append(record, sizeof record);
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(table.data(), static_cast<std::streamsize>(table.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr,
                 "usage: demogame <game-folder-to-create> <payload-folder-to-create> "
                 "[<expected-new-game-folder>]\n");
    return 2;
  }
  const fs::path game = fs::absolute(argv[1]);
  const fs::path payload = fs::absolute(argv[2]);
  const bool keepExpected = argc == 4;
  const fs::path expected = keepExpected ? fs::absolute(argv[3]) : payload / "~new-tree";
  // Nothing is removed unless every folder may be replaced.
  if (!MayReplace(game, kTreeMarker) || !MayReplace(payload, kPayloadMarker) ||
      (keepExpected && !MayReplace(expected, kTreeMarker))) {
    return 1;
  }
  Recreate(game, kTreeMarker);
  Recreate(payload, kPayloadMarker);
  Recreate(expected, kTreeMarker);  // both trees hold the marker, so the step leaves it alone

  MakeTrees(game, expected);
  const std::string folder = std::string("AutoPatch_") + kFrom + "_" + kTo;
  patchkit::PatchBuildOptions options;
  options.versionOld = kFrom;
  options.versionNew = kTo;
  options.form = FormOf;
  options.lzmaBlockSize = 64 * kKiB;
  patchkit::PatchBuildResult built;
  std::string error;
  if (!patchkit::BuildPatchStep(game, expected, payload / folder, options, &built, &error)) {
    std::fprintf(stderr, "demogame: %s\n", error.c_str());
    return 1;
  }
  if (!keepExpected) fs::remove_all(expected);
  const std::size_t wholeChanged = built.changedFiles - built.deltas;
  if (built.newFiles == 0 || built.deltas == 0 || wholeChanged == 0 || built.deletedFiles == 0 ||
      built.lzmaMembers == 0 || built.packageFiles.size() != 1) {
    std::fprintf(stderr, "demogame: the step lacks a kind of record or member\n");
    return 1;
  }

  const std::string zip = built.packageFiles[0];
  const std::string info = built.patchInfoFile;
  if (!WritePayloadTable(payload / "info.bin", folder, {{189, zip}, {190, info}})) {
    std::fprintf(stderr, "demogame: cannot write the payload table\n");
    return 1;
  }
  std::ofstream(payload / "title.txt", std::ios::binary) << kTitle;
  std::ofstream manifest(payload / kPayloadMarker, std::ios::trunc);
  manifest << "# The demo step " << kFrom << " -> " << kTo << ", written by demogame.\n"
           << "188 info.bin InFo\n"
           << "187 title.txt msg\n"
           << "189 " << folder << "/" << zip << " " << folder << "\\" << zip << "\n"
           << "190 " << folder << "/" << info << " " << folder << "\\" << info << "\n";
  if (!manifest) {
    std::fprintf(stderr, "demogame: cannot write the manifest\n");
    return 1;
  }
  std::printf(
      "demogame: %s at %s; step %s -> %s: %zu new, %zu changed (%zu deltas), %zu deleted, "
      "%zu packed members\n",
      game.string().c_str(), kFrom, kFrom, kTo, built.newFiles, built.changedFiles, built.deltas,
      built.deletedFiles, built.lzmaMembers);
  return 0;
}
