// The user's own temporary folder and exclusively created temporary files: an entry that
// another user controls, or that would let one in, is never used; a name already taken (a link
// included) is never opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/WinFiles.h"
#include "support/ScratchDir.h"

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

namespace {

// Used both as the user id and the group id, for chown below and for setgid and setuid in the
// child process.
constexpr uid_t kOtherUser = 65534;  // "nobody"

// The entry name expected under the parent. For effective uid 1000 this is "tessel-1000", so each
// effective user gets a distinct name.
std::string OwnName() { return "tessel-" + std::to_string(::geteuid()); }

// Uses lstat rather than stat, so a symbolic link reports itself instead of its target; the mode
// and owner checks below depend on that.
struct stat LinkStat(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

TEST(UserPrivateFolder, IsMadeForTheUserAloneAndFoundAgain) {
  ScratchDir dir("tempfolder");
  // umask returns the old mask, which is restored right after the call. 0077|0700 is 0777, so the
  // check of mode 0700 passes only if the folder's mode is set regardless of the creation mask.
  const mode_t mask = ::umask(0077 | 0700);  // even a umask that takes the owner's bits
  const std::string folder = platform::UserPrivateFolder(dir.str() + "/");
  ::umask(mask);
  // The result is the parent joined with the entry name, ending in a slash, even though the
  // argument already ended in one.
  EXPECT_EQ(folder, dir.str() + "/" + OwnName() + "/");
  const struct stat st = LinkStat(dir / OwnName());
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  WriteFileBytes(dir / OwnName() / "kept", "x");
  // Called again without the trailing slash on the existing folder: the same path comes back and
  // the file inside survives, so an existing private folder is reused rather than recreated.
  EXPECT_EQ(platform::UserPrivateFolder(dir.str()), folder);
  EXPECT_EQ(ReadFileBytes(dir / OwnName() / "kept"), "x");
  // A parent that does not exist yields an empty string.
  EXPECT_EQ(platform::UserPrivateFolder(dir.str() + "/missing"), "");
}

TEST(UserPrivateFolder, RefusesAnEntryThatIsNotTheUsersOwnPrivateFolder) {
  struct Case {
    const char* label;
    std::function<bool(const fs::path& entry, const fs::path& dir)> make;  // false: skip
  };
  const Case cases[] = {
      {"open to the group and others",
       [](const fs::path& entry, const fs::path&) {
         fs::create_directory(entry);
         fs::permissions(entry, static_cast<fs::perms>(0755));
         return true;
       }},
      {"others may pass through",
       [](const fs::path& entry, const fs::path&) {
         fs::create_directory(entry);
         fs::permissions(entry, static_cast<fs::perms>(0701));
         return true;
       }},
      {"a link to a private folder",
       [](const fs::path& entry, const fs::path& dir) {
         fs::create_directory(dir / "elsewhere");
         fs::permissions(dir / "elsewhere", static_cast<fs::perms>(0700));
         fs::create_directory_symlink(dir / "elsewhere", entry);
         return true;
       }},
      {"a file",
       [](const fs::path& entry, const fs::path&) {
         WriteFileBytes(entry, "x");
         return true;
       }},
      // Only a privileged test run can give a folder to another user.
      {"another user's folder",
       [](const fs::path& entry, const fs::path&) {
         fs::create_directory(entry);
         fs::permissions(entry, static_cast<fs::perms>(0700));
         return ::chown(entry.c_str(), kOtherUser, kOtherUser) == 0;
       }},
  };
  // Each case gets a fresh scratch folder, so one case's entry cannot affect the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir("tempfolder");
    const fs::path entry = dir / OwnName();
    // A maker that returns false skips its case instead of failing it; chown without privilege is
    // such a case.
    if (!c.make(entry, dir.path())) continue;
    // Mode and owner are compared before and after the call, which shows the refused entry is left
    // as found: not chmod-ed, chowned or replaced.
    const struct stat before = LinkStat(entry);
    EXPECT_EQ(platform::UserPrivateFolder(dir.str()), "");
    const struct stat after = LinkStat(entry);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
  }
}

// Two users on one machine get two folders, each their own. Needs the right to change user.
TEST(UserPrivateFolder, TwoUsersGetTwoFolders) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  ScratchDir dir("tempfolder");
  // Mode 01777 lets every user create entries, while the sticky bit keeps users from removing one
  // another's entries.
  fs::permissions(dir.path(), static_cast<fs::perms>(01777));  // a shared folder, like /tmp
  const std::string mine = platform::UserPrivateFolder(dir.str());
  // The second user runs in a forked child, so dropping privileges does not affect the parent,
  // which still checks the results as root.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // setgid must come before setuid, because once setuid drops root the group can no longer be
    // changed.
    const bool ok = ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0 &&
                    platform::UserPrivateFolder(dir.str()) ==
                        dir.str() + "/tessel-" + std::to_string(kOtherUser) + "/" &&
                    ::access(mine.c_str(), X_OK) != 0;  // the first user's folder is closed
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child reports all of its checks through its exit status, which is 0 only when every
  // condition held.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const struct stat theirs = LinkStat(dir / ("tessel-" + std::to_string(kOtherUser)));
  EXPECT_EQ(theirs.st_uid, kOtherUser);
  EXPECT_EQ(theirs.st_mode & 07777, 0700u);
  EXPECT_EQ(mine, dir.str() + "/" + OwnName() + "/");
}

TEST(CreateUniqueFile, CreatesAPrivateFileOfANewName) {
  ScratchDir dir("uniquefile");
  // The prefix carries a drive letter and backslash separators, yet the file is still found in dir
  // below, so this spelling is accepted and mapped.
  const std::string prefix = "C:" + dir.str() + "\\\\work.tmp";  // Windows spelling
  const std::string first = platform::CreateUniqueFile(prefix);
  const std::string second = platform::CreateUniqueFile(prefix);
  ASSERT_NE(first, "");
  ASSERT_NE(second, "");
  EXPECT_NE(first, second);
  const std::string pid = std::to_string(::getpid());
  // Names are the prefix, a dot, the process id, an underscore and a counter. rfind(text, 0) == 0
  // tests that first starts with that text.
  EXPECT_EQ(first.rfind(prefix + "." + pid + "_", 0), 0u) << first;
  const fs::path created = dir / fs::path(NativePathA(first.c_str())).filename();
  const struct stat st = LinkStat(created);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Mode 0600 means only the owner can read or write the new file, and size 0 shows the file was
  // created empty.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_size, 0);

  // A missing parent folder gives an empty name and leaves ERROR_PATH_NOT_FOUND as the last error.
  EXPECT_EQ(platform::CreateUniqueFile(dir.str() + "/missing/work.tmp"), "");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(CreateUniqueFile, NeverOpensANameThatIsTaken) {
  ScratchDir dir("uniquefile");
  const std::string prefix = dir.str() + "/work.tmp";
  const std::string first = platform::CreateUniqueFile(prefix);
  ASSERT_NE(first, "");
  // Whoever guesses the next name and puts a link there gets nothing written through it.
  const unsigned n = static_cast<unsigned>(std::stoul(first.substr(first.rfind('_') + 1)));
  const std::string stem = first.substr(0, first.rfind('_') + 1);
  WriteFileBytes(dir / "victim", "untouched");
  fs::create_symlink(dir / "victim", stem + std::to_string(n + 1));
  WriteFileBytes(stem + std::to_string(n + 2), "someone else's");
  const std::string next = platform::CreateUniqueFile(prefix);
  EXPECT_EQ(next, stem + std::to_string(n + 3));
  // The victim keeping its bytes shows nothing was written through the link, and the link itself
  // stays in place.
  EXPECT_EQ(ReadFileBytes(dir / "victim"), "untouched");
  EXPECT_EQ(ReadFileBytes(stem + std::to_string(n + 2)), "someone else's");
  EXPECT_TRUE(fs::is_symlink(stem + std::to_string(n + 1)));
}

}  // namespace
