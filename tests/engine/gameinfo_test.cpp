// Reading "GameInfo.ini": plain and scrambled files alike, the five-field entry rule, defaults,
// failures, and the temporary copy that must never outlive a read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "InfoFileCommon.h"
#include "ZuVersionRepairInfo.h"
#include "platform/FaultInjection.h"
#include "patchkit/InfoFileWriter.h"
#include "patchkit/ScrambleWriter.h"
#include "platform/Win32.h"
#include "support/ScopedTempFolder.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using patchkit::DescribeEntries;
using patchkit::GameInfoContent;
using patchkit::InfoForm;
using patchkit::IniText;
using patchkit::MakeGameEntry;

GameInfoContent SampleContent() {
  GameInfoContent content;
  content.version = "0.01.0000";
  content.files = {MakeGameEntry("bin\\game.exe", "a", "b", 1, 2),
                   MakeGameEntry("数据/地图 1.map", " x ", "y", -5, 2147483647)};
  return content;
}

class GameInfoTest : public ::testing::Test {
 protected:
  // The game folder has blanks and non-ASCII characters in its name.
  fs::path GameFile() const { return scratch_ / "Game Folder" / "游戏" / "GameInfo.ini"; }
  // The same file written with mixed separators, as a Windows caller might.
  std::string GamePath() const { return scratch_.str() + "\\Game Folder/游戏\\GameInfo.ini"; }
  // The old fixed name of the copy, where another user's entry may stand.
  fs::path FixedName() const { return temp_ / "GameInfo.ini.UnCypt"; }
  // The reads' own copies ("GameInfo.ini.UnCypt." and a suffix) still in the temporary folder.
  std::vector<std::string> TempCopies() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("GameInfo.ini.UnCypt.", 0) == 0) names.push_back(name);
    }
    return names;
  }

  void WriteIni(const std::string& ini, InfoForm form = InfoForm::kPlain) {
    patchkit::WriteInfoFile(GameFile(), ini, form);
  }
  // Reads a file whose FileCount is 1 and whose File0 is `value`.
  std::string ReadOneEntry(const std::string& value) {
    WriteIni(IniText().Section("FileList").Key("FileCount", "1").Key("File0", value).str());
    ZuVersionRepairInfo info;
    EXPECT_EQ(info.LoadGameInfo(GamePath()), 1);
    return DescribeEntries(info.FileEntries());
  }

  testsupport::ScratchDir scratch_{"gameinfo"};
  // Readers log their failures to a file in the current folder: keep it in the test's own.
  testsupport::ScopedCurrentDir cwd_{scratch_.path()};
  fs::path temp_ = scratch_ / "tmp";
  testsupport::ScopedTempFolder tempGuard_{temp_};
};

class GameInfoFormTest : public GameInfoTest, public ::testing::WithParamInterface<InfoForm> {};

TEST_P(GameInfoFormTest, ReadsVersionAndEntriesAndLeavesTheSourceAlone) {
  const GameInfoContent content = SampleContent();
  patchkit::WriteGameInfoFile(GameFile(), content, GetParam());
  const std::string before = testsupport::ReadFileBytes(GameFile());

  ZuVersionRepairInfo versionOnly;
  EXPECT_EQ(versionOnly.ReadGameVersion(GamePath()), 1);
  EXPECT_EQ(versionOnly.GetVersion(), "0.01.0000");
  EXPECT_TRUE(versionOnly.FileEntries().empty());
  EXPECT_EQ(TempCopies(), std::vector<std::string>{});

  ZuVersionRepairInfo info;
  EXPECT_EQ(info.LoadGameInfo(GamePath()), 1);
  EXPECT_EQ(info.GetVersion(), "0.01.0000");
  EXPECT_EQ(DescribeEntries(info.FileEntries()), DescribeEntries(content.files));
  EXPECT_EQ(TempCopies(), std::vector<std::string>{});
  EXPECT_EQ(testsupport::ReadFileBytes(GameFile()), before);

  // A second read appends the entries again.
  EXPECT_EQ(info.LoadGameInfo(GamePath()), 1);
  EXPECT_EQ(info.FileEntries().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Forms, GameInfoFormTest,
                         ::testing::Values(InfoForm::kPlain, InfoForm::kScrambled));

TEST_F(GameInfoTest, EntryNeedsExactlyFiveNonEmptyFields) {
  const std::pair<const char*, const char*> cases[] = {
      {"a,b,c,1,2", "a|b|c|1|2\n"},
      // Blanks stay in the string fields; numbers go through atoi.
      {"a, b ,c,12ab,x1", "a| b |c|12|0\n"},
      {"a,b,c,-3, 4", "a|b|c|-3|4\n"},
      {",a,b,c,1,2,", "a|b|c|1|2\n"},
      // Too few (also through an empty field) or too many fields: skipped.
      {"a,b,c,1", ""},
      {"a,,b,c,1", ""},
      {"a,b,c,1,2,3", ""},
      {"", ""},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(ReadOneEntry(value), expected) << value;
  }
}

TEST_F(GameInfoTest, SkippedKeysDoNotStopTheList) {
  WriteIni(IniText()
               .Section("Version")
               .Key("Version", "v")
               .Section("FileList")
               .Key("FileCount", "3")
               .Key("File0", "a,1,2,3,4")
               .Key("File1", "b,1,2,3")
               .Key("File2", "c,1,2,3,4")
               .Key("File3", "beyond the count,1,2,3,4")
               .str());
  ZuVersionRepairInfo info;
  EXPECT_EQ(info.LoadGameInfo(GamePath()), 1);
  EXPECT_EQ(DescribeEntries(info.FileEntries()), "a|1|2|3|4\nc|1|2|3|4\n");
}

TEST_F(GameInfoTest, MissingSectionsAndCountsGiveDefaults) {
  const char* const counts[] = {nullptr, "0", "-1", "many"};
  for (const char* count : counts) {
    SCOPED_TRACE(count ? count : "(missing)");
    IniText ini;
    ini.Section("FileList").Key("File0", "a,1,2,3,4");
    if (count) ini.Key("FileCount", count);
    WriteIni(ini.str());
    ZuVersionRepairInfo info;
    EXPECT_EQ(info.LoadGameInfo(GamePath()), 1);
    EXPECT_EQ(info.GetVersion(), "");
    EXPECT_TRUE(info.FileEntries().empty());
  }
}

TEST_F(GameInfoTest, ValuesAreCutAfter259Characters) {
  // 250 + ",a,b,1,234" is 260 characters; the cut leaves field4 "23".
  const std::string name(250, 'n');
  EXPECT_EQ(ReadOneEntry(name + ",a,b,1,234"), name + "|a|b|1|23\n");

  WriteIni(IniText().Section("Version").Key("Version", std::string(300, 'v')).str());
  ZuVersionRepairInfo info;
  EXPECT_EQ(info.ReadGameVersion(GamePath()), 1);
  EXPECT_EQ(info.GetVersion(), std::string(259, 'v'));
}

TEST_F(GameInfoTest, HugeFileCountEndsQuickly) {
  WriteIni(IniText()
               .Section("FileList")
               .Key("FileCount", "2147483647")
               .Key("File0", "a,1,2,3,4")
               .Key("File1", "b,1,2,3,4")
               .str());
  ZuVersionRepairInfo info;
  EXPECT_EQ(info.LoadGameInfo(GamePath()), 1);
  EXPECT_EQ(DescribeEntries(info.FileEntries()), "a|1|2|3|4\nb|1|2|3|4\n");
}

TEST_F(GameInfoTest, ReadOnlySourceLeavesNoCopyBehind) {
  for (InfoForm form : {InfoForm::kPlain, InfoForm::kScrambled}) {
    patchkit::WriteGameInfoFile(GameFile(), SampleContent(), form);
    ASSERT_TRUE(SetFileAttributesA(GamePath().c_str(), FILE_ATTRIBUTE_READONLY));
    ZuVersionRepairInfo info;
    EXPECT_EQ(info.LoadGameInfo(GamePath()), 1);
    EXPECT_EQ(info.FileEntries().size(), 2u);
    EXPECT_EQ(TempCopies(), std::vector<std::string>{});
    ASSERT_TRUE(SetFileAttributesA(GamePath().c_str(), FILE_ATTRIBUTE_NORMAL));
  }
}

// ---- Failures: result 0, version unchanged, nothing appended, no copy left ----

TEST_F(GameInfoTest, FailuresKeepTheReaderAndRemoveTheCopy) {
  const std::string ini = patchkit::GameInfoIni(SampleContent()).str();
  struct Case {
    const char* what;
    std::string bytes;  // empty: no file at all
  } cases[] = {
      {"missing file", ""},
      {"wrong CRC", patchkit::ScrambleBytes(ini, patchkit::ScrambleFault::kWrongCrc)},
      {"truncated", patchkit::ScrambleBytes(ini, patchkit::ScrambleFault::kTruncated)},
      {"2 MiB", std::string(2097152, '\n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteIni(IniText().Section("Version").Key("Version", "earlier").str());
    ZuVersionRepairInfo info;
    ASSERT_EQ(info.ReadGameVersion(GamePath()), 1);

    fs::remove(GameFile());
    if (!c.bytes.empty()) testsupport::WriteFileBytes(GameFile(), c.bytes);
    EXPECT_EQ(info.LoadGameInfo(GamePath()), 0);
    EXPECT_EQ(info.ReadGameVersion(GamePath()), 0);
    EXPECT_EQ(info.GetVersion(), "earlier");
    EXPECT_TRUE(info.FileEntries().empty());
    EXPECT_EQ(TempCopies(), std::vector<std::string>{});
  }
}

TEST_F(GameInfoTest, AnEarlierCopyIsNeverReadInPlaceOfTheSource) {
  // A copy left by a process that died mid-read must not stand in for a file that is missing;
  // it is not this read's to remove either.
  patchkit::WriteGameInfoFile(FixedName(), SampleContent(), InfoForm::kPlain);
  ZuVersionRepairInfo info;
  EXPECT_EQ(info.LoadGameInfo(GamePath()), 0);
  EXPECT_EQ(info.GetVersion(), "");
  EXPECT_EQ(TempCopies(), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(FixedName()));
}

TEST_F(GameInfoTest, AnEntryOfTheFixedNameThatCannotBeReplacedDoesNotBreakTheRead) {
  // As another user's file of that name in a shared temporary folder would.
  const std::function<void()> entries[] = {
      [this] {
        testsupport::WriteFileBytes(FixedName(), "someone else's");
        fs::permissions(FixedName(), static_cast<fs::perms>(0444));
      },
      [this] { fs::create_directory(FixedName()); },
  };
  patchkit::WriteGameInfoFile(GameFile(), SampleContent(), InfoForm::kScrambled);
  for (const auto& make : entries) {
    fs::remove_all(FixedName());
    make();
    ZuVersionRepairInfo info;
    EXPECT_EQ(info.LoadGameInfo(GamePath()), 1);
    EXPECT_EQ(info.GetVersion(), "0.01.0000");
    EXPECT_EQ(info.FileEntries().size(), 2u);
    EXPECT_EQ(TempCopies(), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(FixedName()));
  }
}

TEST(GameInfoTempPathTest, FollowsTheTemporaryFolderWithANameOfItsOwn) {
  testsupport::ScratchDir scratch("gameinfo-temp");
  testsupport::ScopedTempFolder guard(scratch.path());
  const std::string path = MakeUnCyptTempPath();
  const std::string other = MakeUnCyptTempPath();
  // GetTempPathA ends with a separator; one more backslash comes before the name, then a
  // suffix of the process and the call.
  char folder[MAX_PATH] = {};
  ASSERT_GT(GetTempPathA(MAX_PATH, folder), 0u);
  const std::string stem = std::string(folder) + "\\GameInfo.ini.UnCypt.";
  EXPECT_EQ(path.rfind(stem, 0), 0u) << path;
  EXPECT_EQ(other.rfind(stem, 0), 0u) << other;
  EXPECT_NE(path, other);
  // Both exist already, empty and the user's alone.
  struct stat st {};
  ASSERT_EQ(::stat(NativePathA(path.c_str()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_TRUE(PathFileExistsA(other.c_str()));
  RemoveTempCopy(path);
  RemoveTempCopy(other);
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// Files opened whose path names a temporary copy.
std::vector<std::string> g_copiesOpened;
int RecordingOpen(const char* path, int flags, mode_t mode) {
  if (std::string(path).find("GameInfo.ini.UnCypt") != std::string::npos) {
    g_copiesOpened.push_back(path);
  }
  return platform::RealSystemCalls().open(path, flags, mode);
}

// The size cap: a file of the cap is read as before; one byte more and it is refused before
// any copy, with its error line. The files are sparse: their size costs no disk.
TEST_F(GameInfoTest, FilesOverTheSizeCapAreRefusedBeforeAnyCopy) {
  struct Row {
    std::uintmax_t size;
    bool within;
  } rows[] = {{0, true}, {kInfoFileSizeCap, true}, {kInfoFileSizeCap + 1, false},
              {std::uintmax_t{4} << 30, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    WriteIni(IniText().Section("Version").Key("Version", "installed").str());
    fs::resize_file(GameFile(), row.size);
    fs::remove(scratch_ / "Launch.log");
    EXPECT_EQ(InfoFileWithinCap(GamePath()), row.within);
    const std::string log = fs::exists(scratch_ / "Launch.log")
                                ? testsupport::ReadFileBytes(scratch_ / "Launch.log")
                                : std::string();
    if (row.within) {
      EXPECT_EQ(log, "");
      continue;
    }
    EXPECT_NE(log.find(",Info File too large ,Path=" + GamePath() +
                       ",Size=" + std::to_string(row.size) + "\n"),
              std::string::npos)
        << log;
    ZuVersionRepairInfo info;
    g_copiesOpened.clear();
    {
      platform::ScopedSystemCall open(&platform::SystemCalls::open, &RecordingOpen);
      EXPECT_EQ(info.ReadGameVersion(GamePath()), 0);
      EXPECT_EQ(info.LoadGameInfo(GamePath()), 0);
    }
    EXPECT_EQ(g_copiesOpened, std::vector<std::string>{});  // not even created
    EXPECT_EQ(info.GetVersion(), "");
  }
}

}  // namespace
