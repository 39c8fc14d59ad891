// Folder chains made in one walk and unmade: what exists is followed in any letter case, what is
// missing is made below it and counted, a component that is a file stops the walk, and a chain
// that fails halfway leaves none of the folders it made.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/FaultInjection.h"
#include "platform/WinFiles.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedCurrentDir;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

struct ChainCase {
  const char* path;
  BOOL ok;
  DWORD made;
  DWORD error;            // when not ok
  const char* folder;     // the folder that must exist afterwards (when ok), '/' separated
};

// The scratch folder holds "Work/Unzip" and the file "Work/file.txt" before each case.
const ChainCase kChains[] = {
    {"Work\\Unzip\\a\\b", TRUE, 2, 0, "Work/Unzip/a/b"},
    {"work\\UNZIP\\a", TRUE, 1, 0, "Work/Unzip/a"},           // existing part in any case
    {"Work/Unzip//./a/./b\\", TRUE, 2, 0, "Work/Unzip/a/b"},  // runs, "." and a trailing separator
    {"Work\\Unzip", TRUE, 0, 0, "Work/Unzip"},
    {"Work\\file.txt\\a", FALSE, 0, ERROR_PATH_NOT_FOUND, nullptr},
    {"Work\\FILE.TXT", FALSE, 0, ERROR_ALREADY_EXISTS, nullptr},
    {"", FALSE, 0, ERROR_PATH_NOT_FOUND, nullptr},
};

TEST(CreateFolderChain, FollowsWhatExistsAndCountsWhatItMakes) {
  for (const ChainCase& c : kChains) {
    SCOPED_TRACE(c.path);
    ScratchDir dir("folderchain");
    ScopedCurrentDir cwd(dir.path());
    fs::create_directories(dir / "Work" / "Unzip");
    WriteFileBytes(dir / "Work" / "file.txt", "a file");
    DWORD made = 99;
    SetLastError(0);
    EXPECT_EQ(platform::CreateFolderChain(c.path, &made), c.ok);
    EXPECT_EQ(made, c.made);
    if (c.ok) {
      EXPECT_TRUE(fs::is_directory(dir / c.folder));
      ASSERT_TRUE(platform::RemoveFolderChain(c.path, made));
      EXPECT_TRUE(fs::is_directory(dir / "Work" / "Unzip"));
      EXPECT_TRUE(fs::is_empty(dir / "Work" / "Unzip"));
    } else {
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_FALSE(fs::exists(dir / "Work" / "file.txt" / "a"));
    }
  }
}

TEST(CreateFolderChain, AbsolutePathsAndDeepChains) {
  ScratchDir dir("folderchain-deep");
  std::string deep = dir.str();
  std::string relative;
  for (int i = 0; i < 1500; ++i) relative += "\\d";
  deep += relative;
  DWORD made = 0;
  ASSERT_TRUE(platform::CreateFolderChain(deep.c_str(), &made));
  EXPECT_EQ(made, 1500u);
  EXPECT_TRUE(PathFileExistsA(deep.c_str()));
  ASSERT_TRUE(platform::RemoveFolderChain(deep.c_str(), made));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The third folder of a chain cannot be made (a full disk): the two made before it go again.
int g_mkdirCalls = 0;
int FullOnThirdMkdir(const char* path, mode_t mode) {
  if (++g_mkdirCalls == 3) return errno = ENOSPC, -1;
  return platform::RealSystemCalls().mkdir(path, mode);
}

TEST(CreateFolderChain, AFailureHalfwayRemovesWhatItMade) {
  ScratchDir dir("folderchain-fault");
  ScopedCurrentDir cwd(dir.path());
  fs::create_directories(dir / "Work");
  g_mkdirCalls = 0;
  DWORD made = 99;
  {
    platform::ScopedSystemCall guard(&platform::SystemCalls::mkdir, &FullOnThirdMkdir);
    EXPECT_FALSE(platform::CreateFolderChain("Work\\a\\b\\c\\d", &made));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  }
  EXPECT_EQ(made, 0u);
  EXPECT_TRUE(fs::is_empty(dir / "Work"));
}

// Removal stops at the first folder that is not empty, and never goes above `levels`.
TEST(RemoveFolderChain, StopsAtAFolderThatIsNotEmpty) {
  ScratchDir dir("folderchain-remove");
  ScopedCurrentDir cwd(dir.path());
  fs::create_directories(dir / "Work" / "a" / "b" / "c");
  WriteFileBytes(dir / "Work" / "a" / "kept.txt", "kept");
  EXPECT_FALSE(platform::RemoveFolderChain("Work\\a\\b\\c", 3));
  EXPECT_FALSE(fs::exists(dir / "Work" / "a" / "b"));
  EXPECT_TRUE(fs::exists(dir / "Work" / "a" / "kept.txt"));
  EXPECT_TRUE(platform::RemoveFolderChain("Work\\a\\b\\c", 0));
}

}  // namespace
