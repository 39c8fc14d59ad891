// Flushing a whole file system and carrying a file's mode and owner over to its replacement,
// with the flush errors a full or failing disk gives, made through the fault seam.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/FaultInjection.h"
#include "platform/WinFiles.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

int g_error = 0;
int FailingSyncfs(int) { return errno = g_error, -1; }
int FailingFsync(int) { return errno = g_error, -1; }

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(FlushFileSystem, FlushesAndReportsTheErrorsOfTheDisk) {
  ScratchDir dir("flushfs");
  HANDLE fs = OpenFileSystemA(dir.str().c_str());
  ASSERT_NE(fs, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FlushFileSystem(fs));

  const struct {
    int error;
    BOOL result;
    DWORD code;
  } kCases[] = {
      {ENOSPC, FALSE, ERROR_DISK_FULL},
      {EIO, FALSE, ERROR_GEN_FAILURE},
      {ENOSYS, TRUE, 0},  // no syncfs here: everything is flushed instead
  };
  for (const auto& c : kCases) {
    g_error = c.error;
    platform::ScopedSystemCall fail(&platform::SystemCalls::syncfs, &FailingSyncfs);
    SetLastError(0);
    EXPECT_EQ(FlushFileSystem(fs), c.result) << c.error;
    EXPECT_EQ(GetLastError(), c.code) << c.error;
  }
  EXPECT_TRUE(CloseHandle(fs));

  // A file names its file system as well; a missing path or a foreign handle does not.
  WriteFileBytes(dir / "a.txt", "a");
  fs = OpenFileSystemA((dir / "a.txt").c_str());
  ASSERT_NE(fs, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FlushFileSystem(fs));
  CloseHandle(fs);
  EXPECT_EQ(OpenFileSystemA((dir / "missing" / "b").c_str()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(FlushFileSystem(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(FlushFileSystem, FlushFileBuffersReportsAFullDisk) {
  ScratchDir dir("flushfile");
  HANDLE file = CreateFileA((dir / "a.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(FlushFileBuffers(file));
  {
    g_error = ENOSPC;
    platform::ScopedSystemCall fail(&platform::SystemCalls::fsync, &FailingFsync);
    EXPECT_FALSE(FlushFileBuffers(file));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  }
  CloseHandle(file);
}

TEST(CopyFileOwnerAndMode, TheReplacementTakesTheModelsModeAndOwner) {
  ScratchDir dir("ownermode");
  const fs::path model = dir / "game", replacement = dir / "game.new";
  WriteFileBytes(model, "old");
  WriteFileBytes(replacement, "new");
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(model.c_str(), 4321, 5432), 0);
  }
  fs::permissions(model, fs::perms(04755));
  fs::permissions(replacement, fs::perms(0600));

  ASSERT_TRUE(CopyFileOwnerAndModeA(model.c_str(), replacement.c_str()));
  EXPECT_EQ(ModeOf(replacement), 04755u);
  if (root) {
    struct stat st {};
    ASSERT_EQ(::stat(replacement.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 5432u);
  }

  // Missing files fail; a link in place of the replacement is not followed.
  EXPECT_FALSE(CopyFileOwnerAndModeA((dir / "none").c_str(), replacement.c_str()));
  EXPECT_FALSE(CopyFileOwnerAndModeA(model.c_str(), (dir / "none").c_str()));
  const fs::path other = dir / "other", link = dir / "link";
  WriteFileBytes(other, "x");
  fs::permissions(other, fs::perms(0640));
  fs::create_symlink(other, link);
  EXPECT_FALSE(CopyFileOwnerAndModeA(model.c_str(), link.c_str()));
  EXPECT_EQ(ModeOf(other), 0640u);
}

}  // namespace
