// Per-file analysis of new and changed files: the finished file of each success path, and each
// failure with its log line, its event record and nothing changed outside the work folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "PatchNotify.h"
#include "ZuChecksum.h"
#include "ZuPatchUser.h"
#include "ZuPatcher.h"
#include "patchkit/LzmaBlockWriter.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
using Events = std::vector<std::pair<std::uint32_t, std::string>>;

// Builds a five-byte tag from the first four characters of `letters` and one NUL byte, so
// `letters` must hold at least four characters; Tag("ZUCP") gives 'Z','U','C','P','\0'.
std::string Tag(const char* letters) { return std::string(letters, 4) + std::string(1, '\0'); }

// The size is cast to unsigned, so inputs are assumed to stay under 4 GiB; the digest text is
// whatever case MakeDigestHex writes, which is the form the engine's records are compared against.
std::string Md5(const std::string& bytes) {
  ZuChecksum_MD5 md5;
  std::string hex;
  md5.MakeDigestHex(reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<unsigned>(bytes.size()), &hex);
  return hex;
}

// A linear congruential sequence, wrapping mod 2^32, picks each byte from sixteen hex characters
// using bits 16 to 19 of the state, so the same seed always gives the same bytes. For example,
// with seed 1 the first state is 1103527590, shifting it right by 16 gives 16838, and 16838 & 15
// is 6, so Content(1, 1) is "6".
std::string Content(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  unsigned x = seed;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>("0123456789abcdef"[(x >> 16) & 15]);
  }
  return out;
}

// A scratch folder as the current folder, a game folder in it and an engine that reports to
// a recording window.
struct Bench {
  // Members are built in the order they are declared. The scratch folder exists before the current
  // folder moves into it, so the engine's relative paths, such as "TempUpdata\\Unzip" and
  // "Launch.log", resolve inside it. On the way out the current folder is restored before the
  // scratch folder is removed.
  testsupport::ScratchDir dir{"analysis"};
  testsupport::ScopedCurrentDir cwd{dir.path()};
  testsupport::TestWindow window;
  // The window is declared before the engine, so it outlives the engine that posts to its handle.
  ZuPatchUser engine{window.hwnd()};
  std::string gameDir = (dir / "Game").string();

  // Only the game folder and the unzip folder are made here; the tests read the Strip output after
  // the engine has run.
  Bench() {
    fs::create_directories(dir / "Game");
    fs::create_directories(dir / "TempUpdata" / "Unzip");
    engine.SetGameDir(gameDir);
  }
  void Unzipped(const std::string& name, const std::string& bytes) {
    const fs::path file = dir / "TempUpdata" / "Unzip" / Native(name);
    fs::create_directories(file.parent_path());
    WriteFileBytes(file, bytes);
  }
  void Installed(const std::string& name, const std::string& bytes) {
    WriteFileBytes(dir / "Game" / Native(name), bytes);
  }
  // Turns the backslash names used in records into forward-slash paths that std::filesystem splits
  // into folders, so "data\\a.bin" becomes "data/a.bin".
  static std::string Native(std::string name) {
    for (char& c : name) c = c == '\\' ? '/' : c;
    return name;
  }
  // Returns "" when the engine never wrote a log, so a test can search the result without checking
  // first.
  std::string Log() const {
    return fs::exists(dir / "Launch.log") ? ReadFileBytes(dir / "Launch.log") : "";
  }
  // Flushes first so that events still queued on the window are counted.
  Events Posted() {
    window.Flush();
    return window.PostedEvents();
  }
};

// md5Old defaults to empty, because new-file records carry no old digest.
PatchFileInfo Record(std::string name, std::uint32_t kind, std::string md5Check,
                     std::string md5Old = "") {
  PatchFileInfo info;
  info.m_fileName = std::move(name);
  info.m_nKind = kind;
  info.m_md5Check = std::move(md5Check);
  info.m_md5Old = std::move(md5Old);
  return info;
}

// Chooses the entry point by kind, so one table can drive both new and changed records.
int Analyse(Bench& b, PatchFileInfo& info) {
  return info.m_nKind == PATCH_FILE_NEW ? b.engine.AnalysisFileNew(&info)
                                        : b.engine.AnalysisFileUpdate(&info);
}

// The 250000-byte body plus three five-byte tags makes 250015 bytes, which split at 100000 bytes
// into blocks of 100000, 100000 and 50015. The expectations show the unpacked bytes stay in Unzip
// with their tags, and the stripped body goes to Strip.
TEST(AnalysisFileNew, UnpacksAndStripsIntoTheWorkFolder) {
  Bench b;
  const std::string body = Content(250000, 1);
  const std::string tagged = Tag("ZUCP") + Tag("ZUXD") + Tag("ZURS") + body;
  b.Unzipped("data\\a.bin", patchkit::MakeLzmaBlocks(tagged, 100000));  // three blocks
  PatchFileInfo info = Record("data\\a.bin", PATCH_FILE_NEW, Md5(body));

  ASSERT_EQ(b.engine.AnalysisFileNew(&info), 1);
  EXPECT_TRUE(ReadFileBytes(b.dir / "TempUpdata" / "Strip" / "data" / "a.bin") == body);
  EXPECT_TRUE(ReadFileBytes(b.dir / "TempUpdata" / "Unzip" / "data" / "a.bin") == tagged);
  EXPECT_EQ(b.Posted(), (Events{{GAME_PATCH_ANALY_FILE_OK, "TempUpdata\\Unzip\\data\\a.bin"}}));
  const std::string log = b.Log();
  // Each step is one log line, and the step text follows the "]: " that ends the time stamp.
  for (const char* step : {"Start AnalysisFileNew", "Start CheckIsLzma", "Start DoUnLzma",
                           "Start DoAnalysisFile"}) {
    EXPECT_NE(log.find(std::string("]: ") + step + "\n"), std::string::npos) << step;
  }
}

// Without a ZUXD tag the record counts as a whole replacement. md5Old is never compared and no
// installed file is needed, and the finished file replaces the one in Unzip rather than staying in
// Strip.
TEST(AnalysisFileUpdate, WholeReplacementNeedsNoInstalledFile) {
  Bench b;
  const std::string body = Content(5000, 2);
  b.Unzipped("a.bin", Tag("ZUCP") + Tag("ZURS") + body);
  PatchFileInfo info = Record("a.bin", PATCH_FILE_UPDATE, Md5(body), "not looked at");

  ASSERT_EQ(b.engine.AnalysisFileUpdate(&info), 1);
  EXPECT_EQ(ReadFileBytes(b.dir / "TempUpdata" / "Unzip" / "a.bin"), body);
  EXPECT_EQ(b.Posted(), (Events{{GAME_PATCH_ANALY_FILE_OK, "TempUpdata\\Unzip\\a.bin"}}));
  EXPECT_EQ(b.Log().find("start m_bUserXdel"), std::string::npos);
}

// The new content is the old 300000 bytes with 500 bytes replaced at offset 1000. The delta is
// made with the engine's own xdelta patcher and packed as a single LZMA block.
TEST(AnalysisFileUpdate, RebuildsADeltaAgainstTheInstalledFile) {
  Bench b;
  const std::string oldBytes = Content(300000, 3);
  std::string newBytes = oldBytes;
  newBytes.replace(1000, 500, Content(500, 4));
  b.Installed("a.bin", oldBytes);
  WriteFileBytes(b.dir / "new.bin", newBytes);
  // The source path uses a backslash joined onto gameDir, the same form the engine logs for
  // installed files.
  std::string source = b.gameDir + "\\a.bin", target = "new.bin", delta = "TempUpdata\\d.bin";
  ZuPatcher_xdelta patcher;
  ASSERT_EQ(patcher.MakeDiff(source, target, delta), 0);
  b.Unzipped("a.bin", patchkit::MakeLzmaBlocks(ReadFileBytes(b.dir / "TempUpdata" / "d.bin"),
                                                  1 << 20));
  PatchFileInfo info = Record("a.bin", PATCH_FILE_UPDATE, Md5(newBytes), Md5(oldBytes));

  ASSERT_EQ(b.engine.AnalysisFileUpdate(&info), 1);
  EXPECT_TRUE(ReadFileBytes(b.dir / "TempUpdata" / "Unzip" / "a.bin") == newBytes);
  EXPECT_TRUE(ReadFileBytes(b.dir / "Game" / "a.bin") == oldBytes);  // only read here
  EXPECT_NE(b.Log().find("]: start m_bUserXdel\n"), std::string::npos);
  EXPECT_EQ(b.Posted(), (Events{{GAME_PATCH_ANALY_FILE_OK, "TempUpdata\\Unzip\\a.bin"}}));
}

// A ZUXD tag on a new file only removes the tag: the remaining bytes are taken whole, with no
// delta applied.
TEST(AnalysisFileNew, DeltaTagOnANewFileIsDroppedOnly) {
  Bench b;
  b.Unzipped("a.bin", Tag("ZUXD") + "whole file");
  PatchFileInfo info = Record("a.bin", PATCH_FILE_NEW, Md5("whole file"));
  ASSERT_EQ(b.engine.AnalysisFileNew(&info), 1);
  EXPECT_EQ(ReadFileBytes(b.dir / "TempUpdata" / "Strip" / "a.bin"), "whole file");
}

// logLine is a function because some expected lines include values known only at run time, such as
// gameDir or a digest.
struct FailureCase {
  const char* label;
  std::function<PatchFileInfo(Bench&)> setUp;
  std::function<std::string(Bench&)> logLine;  // the error line after "LINE=nn"
  std::uint32_t event;
};

TEST(FileAnalysis, EachFailureLogsAndPostsItsRow) {
  const std::string body = "finished content";
  // Starting with "LZMA" makes the unpack step take the file as LZMA, so the failure comes from
  // DoUnLzma itself.
  std::string badBlock = "LZMA" + std::string(8, '\0');
  badBlock[8] = 16;  // block length under 17
  const FailureCase cases[] = {
      {"new: unzipped file missing",
       [](Bench&) { return Record("a.bin", PATCH_FILE_NEW, "X"); },
       [](Bench&) { return " ,Analysis Error, FileExist error  Path =TempUpdata\\Unzip\\a.bin"; },
       GAME_PATCH_ANALY_FILE_MISSING},
      {"changed: unzipped file missing",
       [](Bench&) { return Record("a.bin", PATCH_FILE_UPDATE, "X"); },
       [](Bench&) { return " ,Analysis Error, FileExist error  Path =TempUpdata\\Unzip\\a.bin"; },
       GAME_PATCH_ANALY_FILE_MISSING},
      {"new: LZMA unpack failed",
       [&](Bench& b) {
         // The lambdas capture body and badBlock by reference, and both outlive the loop that
         // calls them.
         b.Unzipped("a.bin", badBlock);
         return Record("a.bin", PATCH_FILE_NEW, Md5(body));
       },
       [](Bench&) { return " ,Analysis Error, DoUnLzma error  Path =a.bin"; },
       GAME_PATCH_ANALY_UNLZMA_ERROR},
      {"changed: tag stripping failed",
       [&](Bench& b) {
         b.Unzipped("sub\\a.bin", body);
         // A plain file named "sub" in Strip stops the engine from creating the folder "sub", so
         // the stripped copy cannot be written.
         WriteFileBytes(b.dir / "TempUpdata" / "Strip" / "sub", "a file where a folder must go");
         return Record("sub\\a.bin", PATCH_FILE_UPDATE, Md5(body));
       },
       [](Bench&) {
         return " ,Analysis Error, DoAnalysisFile error  Path =TempUpdata\\Unzip\\sub\\a.bin";
       },
       GAME_PATCH_ANALY_FILE_ERROR},
      {"new: finished digest differs",
       [&](Bench& b) {
         b.Unzipped("a.bin", body);
         return Record("a.bin", PATCH_FILE_NEW, Md5("other"));
       },
       [](Bench&) { return " ,Analysis Error, mate md5 error "; }, GAME_PATCH_ANALY_FILE_ERROR},
      {"new: expected digest in lower case",
       [&](Bench& b) {
         b.Unzipped("a.bin", body);
         // The lower-case form of the correct digest is still rejected, so the comparison is
         // case-sensitive against the engine's own hex.
         std::string lower = Md5(body);
         for (char& c : lower) c = static_cast<char>(std::tolower(c));
         return Record("a.bin", PATCH_FILE_NEW, lower);
       },
       [](Bench&) { return " ,Analysis Error, mate md5 error "; }, GAME_PATCH_ANALY_FILE_ERROR},
      {"changed delta: installed file missing, its digest not made",
       [&](Bench& b) {
         // No installed file exists, so the engine fails to compute the source digest and logs the
         // full game path.
         b.Unzipped("a.bin", Tag("ZUXD") + "delta");
         return Record("a.bin", PATCH_FILE_UPDATE, Md5(body), Md5("old"));
       },
       [](Bench& b) {
         return " ,Analysis Error, CCT_MD5 error  Path =" + b.gameDir + "\\a.bin";
       },
       GAME_PATCH_ANALY_FILE_ERROR},
      {"changed delta: installed file is not the delta's source",
       [&](Bench& b) {
         // The installed bytes hash differently from md5Old, which is the digest of "old", so the
         // delta is refused before it is applied.
         b.Installed("a.bin", "modified old");
         b.Unzipped("a.bin", Tag("ZUXD") + "delta");
         return Record("a.bin", PATCH_FILE_UPDATE, Md5(body), Md5("old"));
       },
       [](Bench&) { return " ,Analysis Error, mate md5 error file=a.bin"; },
       GAME_PATCH_ANALY_FILE_ERROR},
      {"changed delta: delta not applied",
       [&](Bench& b) {
         b.Installed("a.bin", "old");
         // The source digest matches here, so the failure comes from rebuilding with bytes that
         // are not a delta.
         b.Unzipped("a.bin", Tag("ZUXD") + "no vcdiff here");
         return Record("a.bin", PATCH_FILE_UPDATE, Md5(body), Md5("old"));
       },
       [](Bench& b) {
         return " ,CPT_XDELTA Error, mate md5 error SrcDir =" + b.gameDir +
                "\\a.bin,DifDir =TempUpdata\\Strip\\a.bin,DstDir =TempUpdata\\Unzip\\a.bin";
       },
       GAME_PATCH_ANALY_FILE_ERROR},
      {"changed whole: unzipped file not deletable",
       [&](Bench& b) {
         b.Unzipped("a.bin", body);
         // The path is relative to the current folder, which is the bench's scratch folder; the
         // read-only attribute makes the engine's delete fail.
         SetFileAttributesA("TempUpdata\\Unzip\\a.bin", FILE_ATTRIBUTE_READONLY);
         return Record("a.bin", PATCH_FILE_UPDATE, Md5(body));
       },
       [](Bench&) { return " ,Analysis Error, DeleteFile error  Path =TempUpdata\\Unzip\\a.bin"; },
       GAME_PATCH_ANALY_DELETE_ERROR},
      {"changed: finished digest differs",
       [&](Bench& b) {
         b.Unzipped("a.bin", body);
         // A well-formed upper-case digest that is wrong. This row's log line records both the
         // computed digest and the expected one.
         return Record("a.bin", PATCH_FILE_UPDATE, "0123456789ABCDEF0123456789ABCDEF");
       },
       [&](Bench&) {
         return " ,Analysis Error, mate md5 errorPath =a.bin strmD5 =" + Md5(body) +
                ",itPatchFileInfoVec->m_md5Check =0123456789ABCDEF0123456789ABCDEF";
       },
       GAME_PATCH_ANALY_FILE_ERROR},
  };
  // Each row gets a fresh Bench, so logs, events and files from earlier rows never mix.
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    Bench b;
    PatchFileInfo info = c.setUp(b);
    EXPECT_EQ(Analyse(b, info), 0);
    const std::string log = b.Log();
    const std::string line = c.logLine(b) + "\n";
    const std::size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    // The last stamp before the error text must belong to the FILE=ZuPatchUser_Analysis.cpp,LINE=
    // line, so the expected text is the tail of that same log line.
    EXPECT_EQ(log.rfind("]: FILE=ZuPatchUser_Analysis.cpp,LINE=", at), log.rfind("]: ", at));
    EXPECT_EQ(at + line.size(), log.size()) << "the error line is the last one";
    // Each failure posts exactly one event, and it names the Unzip path of the record whatever
    // step failed.
    EXPECT_EQ(b.Posted(), (Events{{c.event, "TempUpdata\\Unzip\\" + info.m_fileName}}));
  }
}

TEST(FileAnalysis, NamesThatLeaveTheWorkFoldersCountAsMissing) {
  for (const std::uint32_t kind : {PATCH_FILE_NEW, PATCH_FILE_UPDATE}) {
    SCOPED_TRACE(kind);
    Bench b;
    // Both names resolve to files that exist, outside the unzip folder.
    WriteFileBytes(b.dir / "TempUpdata" / "outside.bin", "plain");
    b.Installed("x.bin", "game file");
    // From Unzip, "..\\outside.bin" climbs to TempUpdata and "..\\..\\Game\\x.bin" reaches the
    // game folder.
    for (const std::string name : {"..\\outside.bin", "..\\..\\Game\\x.bin"}) {
      PatchFileInfo info = Record(name, kind, Md5("plain"), Md5("game file"));
      EXPECT_EQ(Analyse(b, info), 0) << name;
    }
    const std::string log = b.Log();
    EXPECT_NE(log.find(",Analysis Error, FileExist error  Path =TempUpdata\\Unzip\\..\\outside.bin"),
              std::string::npos);
    // Two calls are made, so two events are expected, one per rejected name.
    EXPECT_EQ(b.Posted().size(), 2u);
    // These checks cover the places where output for names that climb out would land: the scratch
    // root, the TempUpdata and Game files, and a stray top-level Unzip folder.
    EXPECT_FALSE(fs::exists(b.dir / "outside.bin"));
    EXPECT_EQ(ReadFileBytes(b.dir / "TempUpdata" / "outside.bin"), "plain");
    EXPECT_EQ(ReadFileBytes(b.dir / "Game" / "x.bin"), "game file");
    EXPECT_FALSE(fs::exists(b.dir / "Unzip"));
  }
}

}  // namespace
