// The patch check of a version step, one row per outcome: result, posted events, the error line
// in "Launch.log", what the engine keeps, and that neither the game folder nor the payload folder
// changes and no temporary copy stays behind.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "PatchNotify.h"
#include "ZuPatchUser.h"
#include "patchkit/InfoFileWriter.h"
#include "patchkit/ScrambleWriter.h"
#include "platform/FaultInjection.h"
#include "platform/Win32.h"
#include "support/ScopedTempFolder.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"

namespace {

namespace fs = std::filesystem;
using patchkit::InfoForm;
using patchkit::MakeFileRecord;
using patchkit::MakePackage;

// Known MD5 digests (RFC 1321 test suite).
constexpr char kAbc[] = "abc";
constexpr char kMd5Abc[] = "900150983CD24FB0D6963F7D28E17F72";
constexpr char kMd5Empty[] = "D41D8CD98F00B204E9800998ECF8427E";

// One check's world. The defaults make a step that passes: two packages whose digests match,
// both data files scrambled, the installed version equal to the step's starting version.
// Folder names carry blanks and non-ASCII characters, and the engine gets them with mixed
// separators.
struct World {
  testsupport::ScratchDir scratch{"check"};
  fs::path work = scratch / "work";
  fs::path temp = scratch / "tmp";
  fs::path gameFolder = scratch / "Game Folder" / "游戏";
  fs::path payloadFolder = scratch / "payload dir" / "补丁 1";
  std::string gameDir = scratch.str() + "\\Game Folder\\游戏";
  std::string patchDir = scratch.str() + "/payload dir\\补丁 1";
  std::string infoName = patchkit::PatchInfoFileName("0.01.0000", "0.01.0001");

  patchkit::PatchInfoContent info{
      "0.01.0000",
      "0.01.0001",
      {MakePackage("core.zip", kMd5Abc,
                   {MakeFileRecord("data\\a.dat", PATCH_FILE_NEW, kMd5Abc),
                    MakeFileRecord("bin\\b.dll", PATCH_FILE_UPDATE, kMd5Abc, kMd5Empty)}),
       MakePackage("更新 2.zip", kMd5Empty, {MakeFileRecord("c.txt", PATCH_FILE_DELETE, "")})}};
  InfoForm infoForm = InfoForm::kScrambled;
  bool writeInfo = true;
  std::string infoBytes;  // when not empty: written in place of the patch-info file
  patchkit::GameInfoContent game{"0.01.0000", {patchkit::MakeGameEntry("a", "b", "c", 1, 2)}};
  InfoForm gameForm = InfoForm::kScrambled;
  bool writeGame = true;
  std::string gameBytes;  // when not empty: written in place of "GameInfo.ini"
  std::map<std::string, std::string> packageFiles{{"core.zip", kAbc}, {"更新 2.zip", ""}};

  std::string InfoPath() const { return patchDir + "\\" + infoName; }
  std::string GamePath() const { return gameDir + "\\GameInfo.ini"; }
  std::string PackagePath(std::size_t i) const {
    return patchDir + "\\" + info.packages[i].m_packageName;
  }

  void WriteFiles() {
    fs::create_directories(work);
    fs::create_directories(gameFolder);
    fs::create_directories(payloadFolder);
    testsupport::WriteFileBytes(gameFolder / "bin" / "b.dll", "installed");
    if (writeInfo) {
      const fs::path file = payloadFolder / infoName;
      if (infoBytes.empty()) {
        patchkit::WritePatchInfoFile(file, info, infoForm);
      } else {
        testsupport::WriteFileBytes(file, infoBytes);
      }
    }
    if (writeGame) {
      const fs::path file = gameFolder / "GameInfo.ini";
      if (gameBytes.empty()) {
        patchkit::WriteGameInfoFile(file, game, gameForm);
      } else {
        testsupport::WriteFileBytes(file, gameBytes);
      }
    }
    for (const auto& [name, bytes] : packageFiles) {
      testsupport::WriteFileBytes(payloadFolder / name, bytes);
    }
  }
};

// How much of the patch-info file the engine keeps after the check.
enum class Kept { kNothing, kVersionOld, kEverything };

struct CheckRow {
  const char* name;
  void (*arrange)(World&);  // changes the defaults before the files are written
  void (*tweak)(World&);    // changes the files afterwards (may be null)
  int result;
  // Posted (code, text); in texts, <INFO> <GAME> <DIR> <PKG0> <PKG1> stand for the paths.
  std::vector<std::pair<std::uint32_t, std::string>> posts;
  // The check's error line without its time stamp, "LINE=#" for the line number; "" for none.
  std::string logLine;
  Kept kept;
  const char* versionOld = "0.01.0000";  // as read, when kept
};

std::string Expand(std::string text, const World& w) {
  const std::pair<std::string, std::string> names[] = {
      {"<INFO>", w.InfoPath()},
      {"<GAME>", w.GamePath()},
      {"<DIR>", w.patchDir},
      {"<PKG0>", w.info.packages.empty() ? "" : w.PackagePath(0)},
      {"<PKG1>", w.info.packages.size() < 2 ? "" : w.PackagePath(1)}};
  for (const auto& [from, to] : names) {
    for (std::size_t at; (at = text.find(from)) != std::string::npos;)
      text.replace(at, from.size(), to);
  }
  return text;
}

// Every entry below `root`: relative path => kind, permissions and content.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::ostringstream state;
    state << (entry.is_directory() ? "dir " : "file ")
          << static_cast<int>(entry.status().permissions());
    if (entry.is_regular_file()) state << ' ' << testsupport::ReadFileBytes(entry.path());
    entries[fs::relative(entry.path(), root).string()] = state.str();
  }
  return entries;
}

// The lines of "Launch.log" that the check wrote for an error: the text after the stamp
// "[DD_hh:mm:ss]: ", with the line number replaced by '#'.
std::vector<std::string> ErrorLines(const fs::path& log) {
  std::vector<std::string> lines;
  if (!fs::exists(log)) return lines;
  std::istringstream in(testsupport::ReadFileBytes(log));
  constexpr std::size_t kStamp = sizeof("[05_09:07:03]: ") - 1;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < kStamp || line[0] != '[' || line.compare(kStamp - 3, 3, "]: ") != 0) {
      ADD_FAILURE() << "not a log line: " << line;
      continue;
    }
    std::string text = line.substr(kStamp);
    if (text.rfind("FILE=", 0) != 0) continue;
    const std::size_t digits = text.find("LINE=") + 5;
    std::size_t end = digits;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    EXPECT_LT(digits, end) << text;
    text.replace(digits, end - digits, "#");
    lines.push_back(text);
  }
  return lines;
}

const std::string kAt = "FILE=ZuPatchUser_Check.cpp,LINE=# ,";

const CheckRow kRows[] = {
    {"PayloadFolderEmpty",
     [](World& w) { w.patchDir = ""; },
     nullptr,
     PATCH_PATH_ERROR,
     {{GAME_PATCH_CHECK_PATH_ERROR, "\\patchinfo_0.01.0000_0.01.0001.ini"}},
     kAt + "patchFileDir=,patchInfoFile =patchinfo_0.01.0000_0.01.0001.ini not found",
     Kept::kNothing},
    {"PatchInfoNameEmpty",
     [](World& w) {
       w.infoName = "";
       w.writeInfo = false;
     },
     nullptr,
     PATCH_PATH_ERROR,
     {{GAME_PATCH_CHECK_PATH_ERROR, "<DIR>\\"}},
     kAt + "patchFileDir=<DIR>,patchInfoFile = not found",
     Kept::kNothing},
    {"PatchInfoMissing",
     [](World& w) { w.writeInfo = false; },
     nullptr,
     PATCH_PATH_ERROR,
     {{GAME_PATCH_PATCH_INFO_ERROR, "<INFO>"}},
     kAt + "patchFile=<INFO> not found",
     Kept::kNothing},
    {"PatchInfoWrongCrc",
     [](World& w) {
       w.infoBytes = patchkit::ScrambleBytes(patchkit::PatchInfoIni(w.info).str(),
                                             patchkit::ScrambleFault::kWrongCrc);
     },
     nullptr,
     PATCH_LIST_READ_ERROR,
     {{GAME_PATCH_PATCH_INFO_ERROR, "<INFO>"}},
     kAt + "InputPatchInfoFile error ,patchFile=<INFO>",
     Kept::kNothing},
    // The name exists but cannot be copied; a copy left by an earlier run must not be read.
    {"PatchInfoIsAFolder",
     [](World& w) { w.writeInfo = false; },
     [](World& w) {
       fs::create_directories(w.payloadFolder / w.infoName);
       patchkit::WritePatchInfoFile(w.temp / "GameInfo.ini.UnCypt", w.info, InfoForm::kPlain);
     },
     PATCH_LIST_READ_ERROR,
     {{GAME_PATCH_PATCH_INFO_ERROR, "<INFO>"}},
     kAt + "InputPatchInfoFile error ,patchFile=<INFO>",
     Kept::kNothing},
    {"GameInfoMissing",
     [](World& w) { w.writeGame = false; },
     nullptr,
     PATCH_GAME_LIST_ERROR,
     {{GAME_PATCH_GAME_VERSION_ERROR, "<GAME>"}},
     kAt + "Cant Find GameInfo.ini,PathofGameInfo=<GAME>",
     Kept::kVersionOld},
    {"GameInfoWrongCrc",
     [](World& w) {
       w.gameBytes = patchkit::ScrambleBytes(patchkit::GameInfoIni(w.game).str(),
                                             patchkit::ScrambleFault::kWrongCrc);
     },
     nullptr,
     PATCH_PARSE_ERROR,
     {{GAME_PATCH_CHECK_PATH_ERROR, "<GAME>"}},
     "",
     Kept::kVersionOld},
    // Quotes keep the blank at the end of the value.
    {"VersionOldWithTrailingBlank",
     [](World& w) { w.info.versionOld = "\"0.01.0000 \""; },
     nullptr,
     PATCH_VERSION_MISMATCH,
     {{GAME_PATCH_GAME_VERSION_ERROR, "0.01.0000"}},
     kAt + "GameVersion not mate,GameVersion=0.01.0000,updateVersion=0.01.0000 ",
     Kept::kVersionOld,
     "0.01.0000 "},
    {"VersionOldLonger",
     [](World& w) { w.info.versionOld = "0.01.00000"; },
     nullptr,
     PATCH_VERSION_MISMATCH,
     {{GAME_PATCH_GAME_VERSION_ERROR, "0.01.0000"}},
     kAt + "GameVersion not mate,GameVersion=0.01.0000,updateVersion=0.01.00000",
     Kept::kVersionOld,
     "0.01.00000"},
    {"InstalledVersionOtherCase",
     [](World& w) {
       w.info.versionOld = "V1.0";
       w.game.version = "v1.0";
     },
     nullptr,
     PATCH_VERSION_MISMATCH,
     {{GAME_PATCH_GAME_VERSION_ERROR, "v1.0"}},
     kAt + "GameVersion not mate,GameVersion=v1.0,updateVersion=V1.0",
     Kept::kVersionOld,
     "V1.0"},
    {"SecondPackageMissing",
     [](World& w) { w.packageFiles.erase("更新 2.zip"); },
     nullptr,
     PATCH_PATH_ERROR,
     {{GAME_PATCH_CHECK_PATH_ERROR, "0.01.0000"}},
     kAt + "UpdatePackge cant find,Package=<PKG1>",
     Kept::kEverything},
    // A package name that climbs out of the payload folder names no package of the step.
    {"PackageOutsideThePayloadFolder",
     [](World& w) { w.info.packages[0].m_packageName = "..\\outside.zip"; },
     [](World& w) {
       testsupport::WriteFileBytes(w.payloadFolder.parent_path() / "outside.zip", kAbc);
     },
     PATCH_PATH_ERROR,
     {{GAME_PATCH_CHECK_PATH_ERROR, "0.01.0000"}},
     kAt + "UpdatePackge cant find,Package=<PKG0>",
     Kept::kEverything},
    // On Windows ".. " is the parent too: trailing blanks are dropped from a name.
    {"PackageBehindAParentWithATrailingBlank",
     [](World& w) { w.info.packages[0].m_packageName = ".. \\core.zip"; },
     [](World& w) { testsupport::WriteFileBytes(w.payloadFolder / ".. " / "core.zip", kAbc); },
     PATCH_PATH_ERROR,
     {{GAME_PATCH_CHECK_PATH_ERROR, "0.01.0000"}},
     kAt + "UpdatePackge cant find,Package=<PKG0>",
     Kept::kEverything},
    {"PackageIsAFolder",
     [](World& w) { w.packageFiles.erase("core.zip"); },
     [](World& w) { fs::create_directories(w.payloadFolder / "core.zip"); },
     PATCH_MD5_ERROR,
     {{GAME_PATCH_PACKAGE_MD5_ERROR, "0.01.0000"}},
     kAt + "UpdatePackge MD5 Make error,Package=<PKG0>",
     Kept::kEverything},
    {"PackageDigestInLowerCase",
     [](World& w) { w.info.packages[0].m_md5Package = "900150983cd24fb0d6963f7d28e17f72"; },
     nullptr,
     PATCH_FILE_MISMATCH,
     {{GAME_PATCH_PACKAGE_MD5_ERROR, "0.01.0000"}},
     kAt + "Package Md5 not mate loaclMD5=900150983CD24FB0D6963F7D28E17F72,"
           "updateMd5=900150983cd24fb0d6963f7d28e17f72",
     Kept::kEverything},
    {"SecondPackageDiffers",
     [](World& w) { w.packageFiles["更新 2.zip"] = "message digest"; },
     nullptr,
     PATCH_FILE_MISMATCH,
     {{GAME_PATCH_PACKAGE_MD5_ERROR, "0.01.0000"}},
     kAt + "Package Md5 not mate loaclMD5=F96B697D7CB7938D525A2F31AAF161D0,"
           "updateMd5=D41D8CD98F00B204E9800998ECF8427E",
     Kept::kEverything},
    {"NoPackages",
     [](World& w) {
       w.info.packages.clear();
       w.packageFiles.clear();
     },
     nullptr,
     PATCH_OK,
     {{GAME_PATCH_CHECK_OK, "0.01.0000"}},
     "",
     Kept::kEverything},
    {"PassesScrambled",
     [](World&) {},
     nullptr,
     PATCH_OK,
     {{GAME_PATCH_CHECK_OK, "0.01.0000"}},
     "",
     Kept::kEverything},
    {"PassesPlain",
     [](World& w) {
       w.infoForm = InfoForm::kPlain;
       w.gameForm = InfoForm::kPlain;
     },
     nullptr,
     PATCH_OK,
     {{GAME_PATCH_CHECK_OK, "0.01.0000"}},
     "",
     Kept::kEverything},
    // Copies of read-only files are read-only too; they must still be removed.
    {"PassesWithReadOnlyFiles",
     [](World&) {},
     [](World& w) {
       ASSERT_TRUE(SetFileAttributesA(w.InfoPath().c_str(), FILE_ATTRIBUTE_READONLY));
       ASSERT_TRUE(SetFileAttributesA(w.GamePath().c_str(), FILE_ATTRIBUTE_READONLY));
     },
     PATCH_OK,
     {{GAME_PATCH_CHECK_OK, "0.01.0000"}},
     "",
     Kept::kEverything},
};

void PrintTo(const CheckRow& row, std::ostream* out) { *out << row.name; }

class CheckTest : public ::testing::TestWithParam<CheckRow> {};

TEST_P(CheckTest, Outcome) {
  const CheckRow& row = GetParam();
  World w;
  row.arrange(w);
  w.WriteFiles();
  testsupport::ScopedTempFolder tempGuard(w.temp);
  if (row.tweak) row.tweak(w);
  const auto gameBefore = Snapshot(w.scratch / "Game Folder");
  const auto payloadBefore = Snapshot(w.scratch / "payload dir");
  const auto tempBefore = Snapshot(w.temp);

  testsupport::TestWindow window;
  int result = -1;
  {
    testsupport::ScopedCurrentDir cwd(w.work);
    ZuPatchUser engine(window.hwnd());
    engine.SetGameDir(w.gameDir);
    engine.SetPatchFiles(w.infoName, w.patchDir);
    result = engine.CheckPatchInfo();

    switch (row.kept) {
      case Kept::kNothing:
        EXPECT_EQ(engine.VersionOld(), "");
        EXPECT_EQ(engine.VersionNew(), "");
        EXPECT_TRUE(engine.Packages().empty());
        break;
      case Kept::kVersionOld:
        EXPECT_EQ(engine.VersionOld(), row.versionOld);
        EXPECT_EQ(engine.VersionNew(), "");
        EXPECT_TRUE(engine.Packages().empty());
        break;
      case Kept::kEverything:
        EXPECT_EQ(engine.VersionOld(), row.versionOld);
        EXPECT_EQ(engine.VersionNew(), "0.01.0001");
        EXPECT_EQ(patchkit::DescribePackages(engine.Packages()),
                  patchkit::DescribePackages(w.info.packages));
        break;
    }
  }
  EXPECT_EQ(result, row.result);

  window.Flush();
  std::vector<std::pair<std::uint32_t, std::string>> posts;
  for (const auto& [code, text] : row.posts) posts.emplace_back(code, Expand(text, w));
  EXPECT_EQ(window.PostedEvents(), posts);
  EXPECT_TRUE(window.Sent().empty());

  std::vector<std::string> lines;
  if (!row.logLine.empty()) lines.push_back(Expand(row.logLine, w));
  EXPECT_EQ(ErrorLines(w.work / "Launch.log"), lines);

  // The temporary copies are gone; an entry of their old fixed name is nobody's to touch.
  EXPECT_EQ(Snapshot(w.temp), tempBefore);
  EXPECT_EQ(Snapshot(w.scratch / "Game Folder"), gameBefore);
  EXPECT_EQ(Snapshot(w.scratch / "payload dir"), payloadBefore);
}

INSTANTIATE_TEST_SUITE_P(Rows, CheckTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a window the check decides the same and posts nothing.
TEST(CheckWithoutWindowTest, SameResults) {
  World w;
  w.info.versionOld = "0.02.0000";
  w.WriteFiles();
  testsupport::ScopedTempFolder tempGuard(w.temp);
  testsupport::ScopedCurrentDir cwd(w.work);
  ZuPatchUser engine(nullptr);
  engine.SetGameDir(w.gameDir);
  engine.SetPatchFiles(w.infoName, w.patchDir);
  EXPECT_EQ(engine.CheckPatchInfo(), PATCH_VERSION_MISMATCH);
  EXPECT_TRUE(fs::is_empty(w.temp));
}

// Files opened while a check runs whose path names a temporary copy.
std::vector<std::string> g_copiesOpened;
int RecordingOpen(const char* path, int flags, mode_t mode) {
  if (std::string(path).find("GameInfo.ini.UnCypt") != std::string::npos) {
    g_copiesOpened.push_back(path);
  }
  return platform::RealSystemCalls().open(path, flags, mode);
}

// A data file of 2 MiB or more (sparse), which no reader takes, is refused by its size before a
// temporary copy is even created, with an error line of its own, and with the result an
// unreadable file of its kind gives.
TEST(CheckOverCapTest, RefusedBeforeAnyCopyWithItsLine) {
  struct Row {
    const char* label;
    bool patchInfo;  // else "GameInfo.ini"
    std::uintmax_t size;
    int result;
    std::uint32_t post;
    const char* postText;
    std::vector<std::string> lines;
  };
  const std::string cap = "FILE=InfoFileCommon.cpp,LINE=# ,Info File too large ,Path=";
  const Row rows[] = {
      {"patch-info file of 2 MiB",
       true,
       2097152,
       PATCH_LIST_READ_ERROR,
       GAME_PATCH_PATCH_INFO_ERROR,
       "<INFO>",
       {cap + "<INFO>,Size=2097152", kAt + "InputPatchInfoFile error ,patchFile=<INFO>"}},
      {"patch-info file of 4 GiB",
       true,
       std::uintmax_t{4} << 30,
       PATCH_LIST_READ_ERROR,
       GAME_PATCH_PATCH_INFO_ERROR,
       "<INFO>",
       {cap + "<INFO>,Size=4294967296", kAt + "InputPatchInfoFile error ,patchFile=<INFO>"}},
      {"game-info file of 2 MiB",
       false,
       2097152,
       PATCH_PARSE_ERROR,
       GAME_PATCH_CHECK_PATH_ERROR,
       "<GAME>",
       {cap + "<GAME>,Size=2097152"}},
      {"game-info file of 4 GiB",
       false,
       std::uintmax_t{4} << 30,
       PATCH_PARSE_ERROR,
       GAME_PATCH_CHECK_PATH_ERROR,
       "<GAME>",
       {cap + "<GAME>,Size=4294967296"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    World w;
    w.WriteFiles();
    fs::resize_file(row.patchInfo ? w.payloadFolder / w.infoName : w.gameFolder / "GameInfo.ini",
                    row.size);
    testsupport::ScopedTempFolder tempGuard(w.temp);
    testsupport::TestWindow window;
    g_copiesOpened.clear();
    int result = -1;
    {
      testsupport::ScopedCurrentDir cwd(w.work);
      platform::ScopedSystemCall open(&platform::SystemCalls::open, &RecordingOpen);
      ZuPatchUser engine(window.hwnd());
      engine.SetGameDir(w.gameDir);
      engine.SetPatchFiles(w.infoName, w.patchDir);
      result = engine.CheckPatchInfo();
    }
    EXPECT_EQ(result, row.result);
    // (The game-info reader's own test shows that it makes no copy of a refused file.)
    if (row.patchInfo) {
      EXPECT_EQ(g_copiesOpened, std::vector<std::string>{});
    }
    window.Flush();
    const std::vector<std::pair<std::uint32_t, std::string>> posts = {
        {row.post, Expand(row.postText, w)}};
    EXPECT_EQ(window.PostedEvents(), posts);
    std::vector<std::string> lines;
    for (const std::string& line : row.lines) lines.push_back(Expand(line, w));
    EXPECT_EQ(ErrorLines(w.work / "Launch.log"), lines);
    EXPECT_TRUE(fs::is_empty(w.temp));
  }
}

}  // namespace
