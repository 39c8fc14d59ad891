// Flushing a whole file system, telling file systems apart, the existence of an entry as itself,
// and carrying a file's mode and owner over to its replacement, with the flush errors a full or
// failing disk gives, made through the fault seam.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

TEST(FileSystemIdentity, OneFileSystemHasOneIdentityAndOthersAnother) {
  ScratchDir dir("fsidentity");
  fs::create_directories(dir.path() / "a" / "b");
  HANDLE root = OpenFileSystemA(dir.str().c_str());
  HANDLE deep = OpenFileSystemA((dir.str() + "\\A\\b").c_str());
  ASSERT_NE(root, INVALID_HANDLE_VALUE);
  ASSERT_NE(deep, INVALID_HANDLE_VALUE);
  ULONGLONG first = 1, second = 2;
  EXPECT_TRUE(GetFileSystemIdentity(root, &first));
  EXPECT_TRUE(GetFileSystemIdentity(deep, &second));
  EXPECT_EQ(first, second);
  struct stat here {};
  struct stat shm {};
  if (::stat("/dev/shm", &shm) == 0 && ::stat(dir.str().c_str(), &here) == 0 &&
      shm.st_dev != here.st_dev) {
    HANDLE other = OpenFileSystemA("/dev/shm");
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    ULONGLONG third = first;
    EXPECT_TRUE(GetFileSystemIdentity(other, &third));
    EXPECT_NE(third, first);
    CloseHandle(other);
  }
  CloseHandle(root);
  CloseHandle(deep);

  // A handle of another kind is refused and leaves the value alone.
  const std::string file = dir.str() + "/f";
  WriteFileBytes(file, "x");
  HANDLE plain = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(plain, INVALID_HANDLE_VALUE);
  ULONGLONG untouched = 7;
  EXPECT_FALSE(GetFileSystemIdentity(plain, &untouched));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(untouched, 7u);
  CloseHandle(plain);
}

TEST(PathEntryExists, ALinkCountsAsItselfWhateverItPointsTo) {
  ScratchDir dir("entryexists");
  WriteFileBytes(dir.str() + "/File.dat", "x");
  fs::create_symlink(dir.path() / "missing", dir.path() / "dangling");
  fs::create_symlink(dir.path() / "File.dat", dir.path() / "live");
  const struct {
    const char* name;
    BOOL entry;  // PathEntryExistsA
    BOOL file;   // PathFileExistsA, for contrast
  } kCases[] = {
      {"File.dat", TRUE, TRUE},  {"FILE.DAT", TRUE, TRUE},  {"live", TRUE, TRUE},
      {"dangling", TRUE, FALSE}, {"missing", FALSE, FALSE}, {"nope\\File.dat", FALSE, FALSE},
  };
  for (const auto& c : kCases) {
    const std::string path = dir.str() + "\\" + c.name;
    EXPECT_EQ(PathEntryExistsA(path.c_str()), c.entry) << c.name;
    EXPECT_EQ(PathFileExistsA(path.c_str()), c.file) << c.name;
  }
  EXPECT_FALSE(PathEntryExistsA(""));
  EXPECT_FALSE(PathEntryExistsA(nullptr));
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

// Run as a user who may neither give a file away nor change a file of someone else's, as on a
// FAT mount: the refused changes are left out and the call still succeeds.
TEST(CopyFileOwnerAndMode, RefusedChangesAreLeftOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ScratchDir dir("ownerrefused");
  fs::permissions(dir.path(), fs::perms::all);
  const fs::path model = dir / "model", mine = dir / "mine", theirs = dir / "theirs";
  for (const fs::path& file : {model, mine, theirs}) WriteFileBytes(file, "x");
  ASSERT_EQ(::chown(model.c_str(), 4321, 5432), 0);
  ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0);
  fs::permissions(model, fs::perms(0750));
  fs::permissions(mine, fs::perms(0600));
  fs::permissions(theirs, fs::perms(0644));  // root's: no change allowed to the child

  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const bool ok = CopyFileOwnerAndModeA(model.c_str(), mine.c_str()) &&
                    CopyFileOwnerAndModeA(model.c_str(), theirs.c_str());
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ModeOf(mine), 0750u);  // the mode of its own file, without the owner
  EXPECT_EQ(ModeOf(theirs), 0644u);
  struct stat st {};
  ASSERT_EQ(::stat(mine.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
}

}  // namespace
