// The xdelta3 patcher: a tagged delta made by MakeDiff, stripped of its tag, rebuilds the new
// file byte for byte through ApplyDiff; every failure gives its code and log line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ZuPatchUser.h"
#include "ZuPatcher.h"
#include "patchkit/GzipWriter.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::ScopedCurrentDir;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

std::string Content(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  unsigned x = seed;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>(x >> 16);
  }
  return out;
}

int CountLines(const std::string& text, const std::string& needle) {
  int count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

TEST(ZuPatcherXdelta, TaggedDeltaRoundTrip) {
  ScratchDir dir("xdelta");
  ScopedCurrentDir cwd(dir.path());
  const std::string oldBytes = Content(200000, 1);
  std::string newBytes = oldBytes;
  newBytes.replace(5000, 300, Content(300, 2));
  newBytes += Content(7000, 3);
  WriteFileBytes(dir / "old.bin", oldBytes);
  WriteFileBytes(dir / "new.bin", newBytes);

  ZuPatcher_xdelta patcher;
  EXPECT_EQ(patcher.GetKind(), 2);
  std::string source = "old.bin", target = "new.bin", delta = "work\\..\\delta.bin";
  fs::create_directory(dir / "work");
  ASSERT_EQ(patcher.MakeDiff(source, target, delta), 0);
  const std::string tagged = ReadFileBytes(dir / "delta.bin");
  ASSERT_GT(tagged.size(), 5u);
  EXPECT_EQ(tagged.substr(0, 5), std::string("ZUXD\0", 5));
  EXPECT_LT(tagged.size(), newBytes.size() / 4);  // a real delta, not a copy

  ZuPatchUser engine(nullptr);
  ASSERT_EQ(engine.DoAnalysisFile("delta.bin", "work\\plain.delta"), 1);
  EXPECT_EQ(engine.UserXdel(), 1u);
  EXPECT_EQ(ReadFileBytes(dir / "work" / "plain.delta"), tagged.substr(5));

  // An existing output is replaced.
  WriteFileBytes(dir / "rebuilt.bin", "stale");
  std::string plainDelta = "work\\plain.delta", output = "rebuilt.bin";
  ASSERT_EQ(patcher.ApplyDiff(source, plainDelta, output), 0);
  EXPECT_TRUE(ReadFileBytes(dir / "rebuilt.bin") == newBytes);
  // Nothing failed, so nothing reached the launch log but the tag stripper's own step line,
  // in particular none of xdelta3's verbose output.
  const std::string log = ReadFileBytes(dir / "Launch.log");
  EXPECT_EQ(CountLines(log, "\n"), 1) << log;
}

TEST(ZuPatcherXdelta, ApplyFailsOnADeltaThatDoesNotFitItsSource) {
  ScratchDir dir("xdelta-mismatch");
  ScopedCurrentDir cwd(dir.path());
  WriteFileBytes(dir / "old.bin", Content(100000, 1));
  WriteFileBytes(dir / "other.bin", Content(100000, 9));
  WriteFileBytes(dir / "new.bin", Content(100000, 1) + "more");
  ZuPatcher_xdelta patcher;
  std::string source = "old.bin", target = "new.bin", delta = "d.bin";
  ASSERT_EQ(patcher.MakeDiff(source, target, delta), 0);
  WriteFileBytes(dir / "d.bin", ReadFileBytes(dir / "d.bin").substr(5));

  struct Case {
    const char* label;
    std::string source;
    std::string delta;
  };
  const Case cases[] = {
      {"another old file", "other.bin", "d.bin"},
      {"missing old file", "none.bin", "d.bin"},
      {"delta that is no delta", "old.bin", "new.bin"},
  };
  int failures = 0;
  for (Case c : cases) {
    SCOPED_TRACE(c.label);
    std::string output = "out.bin";
    EXPECT_EQ(patcher.ApplyDiff(c.source, c.delta, output), 2);
    ++failures;
    const std::string log = ReadFileBytes(dir / "Launch.log");
    EXPECT_EQ(CountLines(log, ",xdelta Fail ErrorCode = "), failures) << log;
    EXPECT_NE(log.find("]: FILE =ZuPatcher.cpp, Line ="), std::string::npos);
  }
}

TEST(ZuPatcherXdelta, MakeDiffFailures) {
  ScratchDir dir("xdelta-make");
  ScopedCurrentDir cwd(dir.path());
  WriteFileBytes(dir / "old.bin", "old");
  WriteFileBytes(dir / "new.bin", "new");
  ZuPatcher_xdelta patcher;
  std::string empty, source = "old.bin", target = "new.bin", delta = "d.bin";
  EXPECT_EQ(patcher.MakeDiff(empty, target, delta), 3);
  EXPECT_EQ(patcher.MakeDiff(source, empty, delta), 3);
  EXPECT_EQ(patcher.MakeDiff(source, target, empty), 3);
  EXPECT_FALSE(fs::exists(dir / "Launch.log"));  // an empty path is not logged

  // The output is not deleted first, so an existing one makes xdelta3 fail.
  WriteFileBytes(dir / "d.bin", "existing");
  EXPECT_EQ(patcher.MakeDiff(source, target, delta), 2);
  EXPECT_EQ(ReadFileBytes(dir / "d.bin"), "existing");
  EXPECT_NE(ReadFileBytes(dir / "Launch.log").find(",xdelta Fail ErrorCode = 1\n"),
            std::string::npos);
}

// Sets PATH for the guard's lifetime (the test thread is the only one).
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path) {
    const char* old = std::getenv("PATH");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPath() {
    if (had_) {
      setenv("PATH", old_.c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// Compressed game files are diffed and rebuilt as the bytes they are: xdelta3 starts no
// decompressor or compressor (the "gzip" first on PATH only leaves a mark), and the rebuilt
// file equals the new one byte for byte, level-9 gzip data that a recompression would change.
TEST(ZuPatcherXdelta, GzipFilesTravelAsRawBytes) {
  ScratchDir dir("xdelta-gzip");
  ScopedCurrentDir cwd(dir.path());
  fs::create_directories(dir / "bin");
  WriteFileBytes(dir / "bin" / "gzip", "#!/bin/sh\ntouch \"" + dir.str() + "/gzip-ran\"\nexit 1\n");
  fs::permissions(dir / "bin" / "gzip", fs::perms::owner_all);
  std::string plain = Content(150000, 5);
  for (std::size_t i = 0; i < plain.size(); i += 3) plain[i] = 'a';
  WriteFileBytes(dir / "old.gz", patchkit::GzipBytes(plain, 9));
  plain.replace(5000, 8, "changed!");
  const std::string newBytes = patchkit::GzipBytes(plain, 9);
  WriteFileBytes(dir / "new.gz", newBytes);

  ScopedPath path((dir / "bin").string());
  ZuPatcher_xdelta patcher;
  std::string source = "old.gz", target = "new.gz", delta = "delta.bin";
  ASSERT_EQ(patcher.MakeDiff(source, target, delta), ZU_PATCH_OK);
  WriteFileBytes(dir / "raw.bin", ReadFileBytes(dir / "delta.bin").substr(5));
  std::string raw = "raw.bin", output = "rebuilt.gz";
  ASSERT_EQ(patcher.ApplyDiff(source, raw, output), ZU_PATCH_OK);
  EXPECT_TRUE(ReadFileBytes(dir / "rebuilt.gz") == newBytes);
  EXPECT_FALSE(fs::exists(dir / "gzip-ran"));
}

}  // namespace
