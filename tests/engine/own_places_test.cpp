// Steps applied with the game folder as the current folder, as the patcher runs in the demo game:
// the run's work folder "TempUpdata", its payload folder and "Launch.log" then lie inside the
// game folder. A record that reaches one of them (or removes the game's "GameInfo.ini"), and a
// record line the patch-info reader could not take whole, fail the step with the game folder
// byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "PatchNotify.h"
#include "StepTrees.h"
#include "patchkit/InfoFileWriter.h"
#include "patchkit/PatchBuilder.h"

namespace {

namespace fs = std::filesystem;
using patchkit::FileChange;
using patchkit::MemberForm;
using patchkit::PatchBuildOptions;
using patchkit::PatchBuildResult;
using patchkit::PatchInfoContent;

constexpr char kPayload[] = "AutoPatch_2.00.0000_2.00.0001";

// Removes what the run keeps in its current folder, so that the game's own files are left.
void RemoveRunPlaces(const fs::path& tree) {
  for (const char* name : {"TempUpdata", kPayload, "Launch.log"}) fs::remove_all(tree / name);
}

struct GameStep : enginetest::StepTrees {
  GameStep() : StepTrees("own-places") {}

  // Builds the step, installs the game (the old tree without a work folder) with the payload
  // folder in it, lets `edit` change the records, and runs the engine from inside the game
  // folder.
  int BuildAndApply(const PatchBuildOptions& options,
                    const std::function<void(PatchInfoContent&, const PatchBuildResult&)>& edit) {
    Build(options);
    Install();
    fs::remove_all(game / "TempUpdata");
    fs::rename(payload, game / kPayload);
    if (edit) {
      edit(built.content, built);
      for (PatchPackage& package : built.content.packages) {
        package.m_nFileCount = static_cast<std::int32_t>(package.m_fileInfoVec.size());
      }
      patchkit::WritePatchInfoFile(game / kPayload / built.patchInfoFile, built.content,
                                   patchkit::InfoForm::kScrambled);
    }
    testsupport::ScopedCurrentDir inGame(game);
    return Apply(kPayload);
  }
};

PatchFileInfo& RecordNamed(PatchInfoContent& content, const std::string& name) {
  for (PatchPackage& package : content.packages) {
    for (PatchFileInfo& info : package.m_fileInfoVec) {
      if (info.m_fileName == name) return info;
    }
  }
  ADD_FAILURE() << "no record " << name;
  static PatchFileInfo none;
  return none;
}

MemberForm Whole(const std::string&, FileChange) {
  MemberForm form;
  form.delta = false;
  return form;
}

struct OwnPlaceCase {
  const char* label;
  std::function<void(GameStep&, PatchBuildOptions&)> make;
  std::function<void(PatchInfoContent&, const PatchBuildResult&)> edit;
  int result;
};

const OwnPlaceCase kCases[] = {
    {"record line of 600 characters",
     [](GameStep& s, PatchBuildOptions&) {
       std::string deep;
       for (int i = 0; i < 20; ++i) deep += std::string(25, static_cast<char>('a' + i)) + "/";
       s.Bytes(s.newTree / (deep + "deep.bin"), "deep");
     },
     nullptr, PATCH_LIST_READ_ERROR},
    {"kind 1 into the work folder",
     [](GameStep& s, PatchBuildOptions&) { s.Bytes(s.newTree / "TempUpdata/Unzip/x", "x"); },
     nullptr, PATCH_MOVE_ERROR},
    {"kind 1 into the payload folder",
     [](GameStep& s, PatchBuildOptions&) { s.Bytes(s.newTree / kPayload / "extra.dat", "extra"); },
     nullptr, PATCH_MOVE_ERROR},
    {"kind 1 over the log, in another spelling",
     [](GameStep& s, PatchBuildOptions&) { s.Bytes(s.newTree / "Launch.log", "new log\n"); },
     [](PatchInfoContent& c, const PatchBuildResult&) {
       RecordNamed(c, "Launch.log").m_fileName = ".\\LAUNCH.log";
     },
     PATCH_MOVE_ERROR},
    {"kind 2 of the engine's own unzipped member",
     [](GameStep& s, PatchBuildOptions& o) {
       s.Bytes(s.oldTree / "TempUpdata/Unzip/readme.txt", "member");
       s.Bytes(s.newTree / "TempUpdata/Unzip/readme.txt", "changed member");
       o.form = &Whole;
       o.extraMembers = {{0, "readme.txt", "member", false}};
     },
     nullptr, PATCH_PATH_ERROR},
    {"kind 2 of the log",
     [](GameStep& s, PatchBuildOptions& o) {
       s.Bytes(s.oldTree / "Launch.log", "old log\n");
       s.Bytes(s.newTree / "Launch.log", "new log\n");
       o.form = &Whole;
     },
     nullptr, PATCH_PATH_ERROR},
    {"kind 3 of the engine's own unzipped member",
     [](GameStep& s, PatchBuildOptions& o) {
       s.Bytes(s.oldTree / "TempUpdata/Unzip/readme.txt", "member");
       o.extraMembers = {{0, "readme.txt", "member", false}};
     },
     nullptr, PATCH_PATH_ERROR},
    {"kind 3 of the log",
     [](GameStep& s, PatchBuildOptions&) { s.Bytes(s.oldTree / "Launch.log", "old log\n"); },
     nullptr, PATCH_PATH_ERROR},
    {"kind 3 of the payload's own package",
     [](GameStep& s, PatchBuildOptions&) { s.Bytes(s.newTree / "a.dat", "a"); },
     [](PatchInfoContent& c, const PatchBuildResult& built) {
       c.packages[0].m_fileInfoVec.push_back(patchkit::MakeFileRecord(
           std::string(kPayload) + "\\" + built.packageFiles[0], PATCH_FILE_DELETE, ""));
     },
     PATCH_PATH_ERROR},
    {"kind 3 of GameInfo.ini",
     [](GameStep& s, PatchBuildOptions& o) {
       o.writeGameInfo = false;
       patchkit::WriteTreeGameInfo(s.oldTree, s.versionOld);
       s.Bytes(s.newTree / "a.dat", "a");
     },
     nullptr, PATCH_PATH_ERROR},
    {"kind 3 of .\\gameinfo.INI",
     [](GameStep& s, PatchBuildOptions& o) {
       o.writeGameInfo = false;
       patchkit::WriteTreeGameInfo(s.oldTree, s.versionOld);
       s.Bytes(s.newTree / "a.dat", "a");
     },
     [](PatchInfoContent& c, const PatchBuildResult&) {
       RecordNamed(c, "GameInfo.ini").m_fileName = ".\\gameinfo.INI";
     },
     PATCH_PATH_ERROR},
};

class OwnPlaces : public ::testing::TestWithParam<OwnPlaceCase> {};

TEST_P(OwnPlaces, RecordsThatReachThemFailWithTheGameUnchanged) {
  const OwnPlaceCase& c = GetParam();
  GameStep s;
  fs::create_directories(s.oldTree);
  PatchBuildOptions options;
  c.make(s, options);
  EXPECT_EQ(s.BuildAndApply(options, c.edit), c.result);
  // The log keeps what it held and only grows.
  if (fs::exists(s.oldTree / "Launch.log")) {
    const std::string before = testsupport::ReadFileBytes(s.oldTree / "Launch.log");
    EXPECT_EQ(testsupport::ReadFileBytes(s.game / "Launch.log").substr(0, before.size()), before);
  }
  RemoveRunPlaces(s.oldTree);
  RemoveRunPlaces(s.game);
  EXPECT_EQ(patchkit::CompareTrees(s.oldTree, s.game), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, OwnPlaces, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OwnPlaceCase>& info) {
                           return "Row" + std::to_string(info.index);
                         });

}  // namespace
