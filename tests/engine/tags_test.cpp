// Tag stripping: the 5-byte tags are dropped where they stand at the start of each 10 MiB chunk.
#include <gtest/gtest.h>

#include <string>

#include "ZuPatchUser.h"
#include "support/ScratchDir.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::ScopedCurrentDir;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

constexpr std::size_t kChunk = 10u * 1024 * 1024;

std::string Tag(const char* letters) { return std::string(letters, 4) + std::string(1, '\0'); }

struct TagCase {
  const char* label;
  std::string input;
  std::string output;
  std::uint32_t xdel;
};

TEST(DoAnalysisFile, DropsTagsAtTheStartInOrder) {
  const std::string body = "content";
  const TagCase cases[] = {
      {"all three", Tag("ZUCP") + Tag("ZUXD") + Tag("ZURS") + body, body, 1},
      {"delta alone", Tag("ZUXD") + body, body, 1},
      {"copy and resource", Tag("ZUCP") + Tag("ZURS") + body, body, 0},
      {"out of order keeps the later tag", Tag("ZURS") + Tag("ZUXD") + body, Tag("ZUXD") + body, 0},
      {"tag repeated is dropped once", Tag("ZUCP") + Tag("ZUCP") + body, Tag("ZUCP") + body, 0},
      {"letters without NUL", std::string("ZUXD") + "x" + body, std::string("ZUXD") + "x" + body, 0},
      {"tag inside the content", body + Tag("ZUXD"), body + Tag("ZUXD"), 0},
      {"exactly one tag", Tag("ZUXD"), "", 1},
      {"shorter than a tag", std::string("ZUX"), std::string("ZUX"), 0},
      {"empty", "", "", 0},
  };
  ScratchDir dir("tags");
  ScopedCurrentDir cwd(dir.path());
  ZuPatchUser engine(nullptr);
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFileBytes(dir / "in.bin", c.input);
    ASSERT_EQ(engine.DoAnalysisFile("in.bin", "out\\sub\\out.bin"), 1);
    EXPECT_EQ(ReadFileBytes(dir / "out" / "sub" / "out.bin"), c.output);
    EXPECT_EQ(engine.UserXdel(), c.xdel);
  }
}

TEST(DoAnalysisFile, AppliesTheTagRuleAtEveryChunkStart) {
  ScratchDir dir("tags-chunk");
  ScopedCurrentDir cwd(dir.path());
  // The first chunk starts with a resource tag; the delta tag stands exactly at 10 MiB; a tag
  // one byte after the second chunk's start stays.
  std::string first(kChunk, 'a');
  first.replace(0, 5, Tag("ZURS"));
  const std::string second = Tag("ZUXD") + "tail" + Tag("ZUCP");
  WriteFileBytes(dir / "in.bin", first + second);

  ZuPatchUser engine(nullptr);
  ASSERT_EQ(engine.DoAnalysisFile("in.bin", "dst\\out.bin"), 1);
  const std::string out = ReadFileBytes(dir / "dst" / "out.bin");
  EXPECT_EQ(out.size(), first.size() - 5 + second.size() - 5);
  EXPECT_EQ(out.substr(0, kChunk - 5), first.substr(5));
  EXPECT_EQ(out.substr(kChunk - 5), "tail" + Tag("ZUCP"));
  EXPECT_EQ(engine.UserXdel(), 1u);

  // A file of exactly one chunk: the bytes at 10 MiB do not exist, nothing else is touched.
  WriteFileBytes(dir / "in.bin", std::string(kChunk, 'b'));
  ASSERT_EQ(engine.DoAnalysisFile("in.bin", "dst\\out.bin"), 1);
  EXPECT_EQ(ReadFileBytes(dir / "dst" / "out.bin"), std::string(kChunk, 'b'));
  EXPECT_EQ(engine.UserXdel(), 0u);
}

TEST(DoAnalysisFile, FailsWithoutTouchingTheFlagOnBadArguments) {
  ScratchDir dir("tags-bad");
  ScopedCurrentDir cwd(dir.path());
  ZuPatchUser engine(nullptr);
  WriteFileBytes(dir / "in.bin", Tag("ZUXD"));
  ASSERT_EQ(engine.DoAnalysisFile("in.bin", "dst\\out.bin"), 1);
  ASSERT_EQ(engine.UserXdel(), 1u);

  EXPECT_EQ(engine.DoAnalysisFile("", "dst\\out.bin"), 0);
  EXPECT_EQ(engine.DoAnalysisFile("in.bin", ""), 0);
  EXPECT_EQ(engine.DoAnalysisFile("missing.bin", "dst\\out2.bin"), 0);
  EXPECT_EQ(engine.UserXdel(), 1u);  // the checks come before the flag is cleared
  EXPECT_FALSE(std::filesystem::exists(dir / "dst" / "out2.bin"));

  // A destination below a file cannot be created.
  WriteFileBytes(dir / "plain", "x");
  EXPECT_EQ(engine.DoAnalysisFile("in.bin", "plain\\out.bin"), 0);
  EXPECT_EQ(engine.UserXdel(), 0u);
}

}  // namespace
