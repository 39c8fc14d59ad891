// Whole version steps whose names or contents meet the engine's own work folders: game folders
// named like the engine's work subfolders ("Unzip", "Temp"), a compressed game file rebuilt from
// a raw delta, a package holding a member twice under two spellings, and names at the path
// limit. Each step ends either with result 0 and exactly the new tree in the game folder, or
// with a failure and the game folder byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PatchNotify.h"
#include "StepTrees.h"
#include "patchkit/GzipWriter.h"
#include "patchkit/PatchBuilder.h"

namespace {

namespace fs = std::filesystem;
using patchkit::ExtraMember;
using patchkit::FileChange;
using patchkit::MemberForm;
using patchkit::PatchBuildOptions;

// Each changed file of these steps grows by 100 bytes.
struct Step : enginetest::StepTrees {
  Step() : StepTrees("shapes") {}
  void Changed(const std::string& name, std::uint64_t size, std::uint64_t seed) {
    StepTrees::Changed(name, size, seed, 100);
  }
};

// Package 1 (0-based) holds the records named in `second`, package 0 all others.
std::function<int(const std::string&, std::size_t)> SecondPackage(std::vector<std::string> second) {
  return [second](const std::string& name, std::size_t) {
    for (const std::string& s : second) {
      if (s == name) return 1;
    }
    return 0;
  };
}

struct ShapeCase {
  const char* label;
  std::function<void(Step&, PatchBuildOptions&)> make;
  int result;  // PATCH_OK: the new tree; anything else: that failure, the old tree untouched
};

// The content of a member that reaches a record's path but is not the record's file.
const char kOtherBytes[] = "bytes that no record describes";

const ShapeCase kShapes[] = {
    {"folder Unzip: its file by delta, the root file of the same name whole",
     [](Step& s, PatchBuildOptions& o) {
       s.Changed("Unzip/a.dat", 40000, 1);
       s.Changed("a.dat", 30000, 2);
       o.form = [](const std::string& name, FileChange) {
         MemberForm form;
         form.delta = name == "Unzip/a.dat";
         return form;
       };
     },
     PATCH_OK},
    {"folder Unzip: both by delta, in two packages, root file first",
     [](Step& s, PatchBuildOptions& o) {
       s.Changed("Unzip/a.dat", 40000, 3);
       s.Changed("a.dat", 30000, 4);
       o.packageCount = 2;
       o.packageOf = SecondPackage({"Unzip/a.dat"});
     },
     PATCH_OK},
    {"folder Unzip: its file by delta, a new root file of the same name",
     [](Step& s, PatchBuildOptions& o) {
       s.Changed("Unzip/a.dat", 40000, 5);
       s.New("a.dat", 30000, 6);
       s.New("Unzip/Unzip/b.dat", 1000, 7);
       o.form = [](const std::string&, FileChange) { return MemberForm{}; };
     },
     PATCH_OK},
    {"folder Temp first, packed new root file of the same name second",
     [](Step& s, PatchBuildOptions& o) {
       s.Changed("Temp/a.dat", 40000, 8);
       s.New("a.dat", 30000, 9);
       o.packageCount = 2;
       o.packageOf = SecondPackage({"a.dat"});
       o.form = [](const std::string& name, FileChange) {
         MemberForm form;
         form.delta = false;
         form.lzma = name == "a.dat";
         return form;
       };
       o.lzmaBlockSize = 8192;
     },
     PATCH_OK},
    {"packed new root file first, folder Temp second",
     [](Step& s, PatchBuildOptions& o) {
       s.Changed("Temp/a.dat", 40000, 10);
       s.New("a.dat", 30000, 11);
       o.packageCount = 2;
       o.packageOf = SecondPackage({"Temp/a.dat"});
       o.form = [](const std::string&, FileChange) {
         MemberForm form;
         form.lzma = true;  // the changed file as a packed delta
         return form;
       };
     },
     PATCH_OK},
    {"folders Strip, Unpack and Temp with packed files of the root's names",
     [](Step& s, PatchBuildOptions& o) {
       for (const char* folder : {"Strip/", "Unpack/", "Temp/", ""}) {
         s.New(std::string(folder) + "n.dat", 5000, 12);
         s.Changed(std::string(folder) + "c.dat", 6000, 13);
       }
       o.form = [](const std::string&, FileChange) {
         MemberForm form;
         form.lzma = true;
         form.copyTag = true;
         return form;
       };
     },
     PATCH_OK},
    {"gzip file changed by a raw delta",
     [](Step& s, PatchBuildOptions&) {
       std::string plain(200000, '\0');
       for (std::size_t i = 0; i < plain.size(); ++i) {
         plain[i] = static_cast<char>("texture mesh level "[i % 19] + (i / 4099) % 3);
       }
       // Level 9: a gzip program's own recompression (level 6) would give other bytes.
       Step::Bytes(s.oldTree / "assets/pack.gz", patchkit::GzipBytes(plain, 9));
       plain.replace(70000, 11, "patched bit");
       Step::Bytes(s.newTree / "assets/pack.gz", patchkit::GzipBytes(plain, 9));
       ASSERT_EQ(patchkit::ReadFileBytes(s.newTree / "assets/pack.gz").substr(0, 2), "\x1f\x8b");
     },
     PATCH_OK},
    {"aliased member: \"./\" spelling after the record's member, other bytes",
     [](Step& s, PatchBuildOptions& o) {
       s.New("data/new.bin", 20000, 14);
       o.extraMembers = {{0, "./data/new.bin", kOtherBytes, false}};
     },
     PATCH_PARSE_ERROR},
    {"aliased member: \"./\" spelling before the record's member, other bytes",
     [](Step& s, PatchBuildOptions& o) {
       s.New("data/new.bin", 20000, 15);
       o.extraMembers = {{0, "./data/new.bin", kOtherBytes, true}};
     },
     PATCH_OK},
    {"aliased member: \"./\" spelling in a later package, other bytes",
     [](Step& s, PatchBuildOptions& o) {
       s.Changed("data/changed.bin", 20000, 16);
       o.form = [](const std::string&, FileChange) {
         MemberForm form;
         form.delta = false;  // whole, so that the unzip learns its digest
         return form;
       };
       o.packageCount = 2;
       o.packageOf = [](const std::string&, std::size_t) { return 0; };
       o.extraMembers = {{1, "data/./changed.bin", kOtherBytes, false}};
     },
     PATCH_PARSE_ERROR},
    {"aliased member: other case after the record's member, other bytes",
     [](Step& s, PatchBuildOptions& o) {
       s.New("data/new.bin", 20000, 17);
       o.extraMembers = {{0, "DATA/New.BIN", kOtherBytes, false}};
     },
     PATCH_OK},
    {"aliased member: other case and \"./\" after a record's member of another spelling",
     [](Step& s, PatchBuildOptions& o) {
       s.New("data/new.bin", 20000, 18);
       o.memberName = [](const std::string& name) { return "./" + name; };
       o.extraMembers = {{0, "Data/./NEW.bin", kOtherBytes, false}};
     },
     PATCH_PARSE_ERROR},
    {"record under a chain of 200 folders",
     [](Step& s, PatchBuildOptions&) {
       std::string deep;
       for (int i = 0; i < 200; ++i) deep += "a/";
       s.New(deep + "x.bin", 3000, 19);
     },
     PATCH_OK},
    {"member under a chain of 2,000 folders, just below the path limit",
     [](Step& s, PatchBuildOptions& o) {
       s.New("x.bin", 3000, 20);
       std::string deep;
       for (int i = 0; i < 2000; ++i) deep += "a/";
       o.extraMembers = {{0, deep + "x.bin", "no record names it", false}};
     },
     PATCH_OK},
};

class StepShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(StepShapes, EndWithTheNewTreeOrTheOldOne) {
  const ShapeCase& c = GetParam();
  Step s;
  PatchBuildOptions options;
  c.make(s, options);
  const int result = s.BuildAndApply(options);
  EXPECT_EQ(result, c.result);
  if (c.result == PATCH_OK) {
    EXPECT_EQ(patchkit::CompareTrees(s.newTree, s.game), "");
  } else {
    EXPECT_EQ(patchkit::CompareTrees(s.oldTree, s.game), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, StepShapes, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) {
                           return "Row" + std::to_string(info.index);
                         });

// A member name of 64,005 bytes (a folder "a" nested 32,000 times) is refused by the unzip
// before a single folder is made for it: the work folder holds the other members' files only.
TEST(StepShapesHostileName, OverlongMemberIsRefusedWithoutFolders) {
  Step s;
  s.New("a.dat", 1000, 20);
  std::string name;
  for (int i = 0; i < 32000; ++i) name += "a/";
  name += "x.bin";
  PatchBuildOptions options;
  options.extraMembers = {{0, name, "hostile", false}};
  EXPECT_EQ(s.BuildAndApply(options), PATCH_UNZIP_ERROR);
  EXPECT_EQ(patchkit::CompareTrees(s.oldTree, s.game), "");
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(s.dir / "TempUpdata")) {
    EXPECT_FALSE(entry.is_directory() && entry.path() != s.dir / "TempUpdata" / "Unzip")
        << entry.path();
  }
}

// A member whose file cannot be made once the chain of new folders for it is (a component
// longer than any file name) takes those folders with it; the member before it keeps its own.
TEST(StepShapesHostileName, FailedMemberLeavesNoFoldersOfItsOwn) {
  Step s;
  s.New("keep/a.dat", 1000, 21);
  PatchBuildOptions options;
  std::string name = "b/c/";
  for (int i = 0; i < 300; ++i) name += "d/";
  // A component longer than any file name: the chain is made, the file cannot be.
  name += std::string(300, 'x');
  options.extraMembers = {{0, name, "never written", false}};
  EXPECT_EQ(s.BuildAndApply(options), PATCH_UNZIP_ERROR);
  EXPECT_EQ(patchkit::CompareTrees(s.oldTree, s.game), "");
  EXPECT_TRUE(fs::is_directory(s.dir / "TempUpdata" / "Unzip" / "keep"));
  EXPECT_FALSE(fs::exists(s.dir / "TempUpdata" / "Unzip" / "b"));
}

}  // namespace
