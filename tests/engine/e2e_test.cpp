// Whole version steps built from two trees and applied to a real game folder: the result must
// equal the new tree byte for byte, whatever form each member travels in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "PatchNotify.h"
#include "StepTrees.h"
#include "patchkit/PatchBuilder.h"

namespace {

namespace fs = std::filesystem;
using patchkit::FileChange;
using patchkit::MemberForm;
using patchkit::PatchBuildOptions;
using patchkit::WriteGeneratedFile;

struct Trees : enginetest::StepTrees {
  Trees() : StepTrees("e2e") {}
};

// Chooses each member's form from its name, so that every combination occurs.
MemberForm Varied(const std::string& name, FileChange) {
  const std::size_t h = std::hash<std::string>{}(name);
  MemberForm form;
  form.delta = h % 3 != 0;
  form.lzma = (h >> 2) % 2 == 0;
  form.copyTag = (h >> 3) % 3 == 0;
  form.reserveTag = (h >> 5) % 3 == 0;
  return form;
}

TEST(EndToEnd, MixedStepInTwoPackages) {
  Trees t;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "data/" + std::to_string(i % 4) + "/file" + std::to_string(i) + ".pak";
    const std::uint64_t size = 1000 + static_cast<std::uint64_t>(i) * 3777;
    if (i % 5 == 0) {
      WriteGeneratedFile(t.newTree / name, size, i);  // new
    } else if (i % 7 == 0) {
      WriteGeneratedFile(t.oldTree / name, size, i);  // deleted
    } else if (i % 2 == 0) {
      t.Changed(name, size, i, i % 4 == 0 ? 500 : 0);
    } else {
      t.Both(name, size, i);  // unchanged
    }
  }
  PatchBuildOptions options;
  options.packageCount = 2;
  options.lzmaBlockSize = 8192;  // several blocks per packed member
  options.form = Varied;

  ASSERT_EQ(t.BuildAndApply(options), PATCH_OK);
  EXPECT_EQ(patchkit::CompareTrees(t.newTree, t.game), "");
  EXPECT_EQ(t.built.packageFiles.size(), 2u);
  EXPECT_GT(t.built.deltas, 0u);
  EXPECT_GT(t.built.lzmaMembers, 0u);
  EXPECT_GT(t.built.changedFiles, t.built.deltas);  // some whole replacements too
  EXPECT_GT(t.built.newFiles, 0u);
  EXPECT_GT(t.built.deletedFiles, 0u);
}

TEST(EndToEnd, FilesLargerThanTheTagChunk) {
  Trees t;
  t.Changed("big/world.dat", 23u << 20, 7, 1 << 20);  // delta, packed in 4 MiB blocks
  t.Changed("big/music.ogg", 12u << 20, 8);           // whole replacement
  WriteGeneratedFile(t.newTree / "big/new.bin", (10u << 20) + 1, 9);  // new, one byte over
  PatchBuildOptions options;
  options.lzmaBlockSize = 4u << 20;
  options.form = [](const std::string& name, FileChange) {
    MemberForm form;
    form.delta = name == "big/world.dat";
    form.lzma = name != "big/music.ogg";
    form.copyTag = true;
    form.reserveTag = true;
    return form;
  };
  ASSERT_EQ(t.BuildAndApply(options), PATCH_OK);
  EXPECT_EQ(patchkit::CompareTrees(t.newTree, t.game), "");
}

TEST(EndToEnd, ContentThatLooksLikeWrappingTravelsUnchanged) {
  Trees t;
  const std::string tag("ZUXD\0", 5);
  Trees::Bytes(t.newTree / "empty.txt", "");               // new, empty
  Trees::Bytes(t.oldTree / "emptied.txt", "had content");  // changed to empty
  Trees::Bytes(t.newTree / "emptied.txt", "");
  Trees::Bytes(t.newTree / "fake.lzma", "LZMA and more than twelve bytes");  // looks packed
  Trees::Bytes(t.oldTree / "tagged.bin", "old");
  Trees::Bytes(t.newTree / "tagged.bin", tag + "not a delta at all");  // begins with a tag
  for (bool lzma : {false, true}) {
    SCOPED_TRACE(lzma ? "packed" : "plain");
    PatchBuildOptions options;
    options.form = [lzma](const std::string&, FileChange) {
      MemberForm form;
      form.delta = false;
      form.lzma = lzma;
      return form;
    };
    fs::remove_all(t.game);
    ASSERT_EQ(t.BuildAndApply(options), PATCH_OK);
    EXPECT_EQ(patchkit::CompareTrees(t.newTree, t.game), "");
  }
}

TEST(PatchBuilder, RefusesContentTheReaderWouldStrip) {
  Trees t;
  WriteGeneratedFile(t.newTree / "a.bin", 11u << 20, 1);
  {
    std::fstream io(t.newTree / "a.bin", std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(10 << 20);
    io.write("ZURS\0", 5);
  }
  PatchBuildOptions options;
  options.versionOld = "1";
  options.versionNew = "2";
  std::string error;
  EXPECT_FALSE(
      patchkit::BuildPatchStep(t.oldTree, t.newTree, t.payload, options, &t.built, &error));
  EXPECT_NE(error.find("a.bin"), std::string::npos) << error;
}

}  // namespace
