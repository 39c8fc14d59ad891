// Folder locks: exclusion between processes (and the holder named), the lock of a killed holder
// free again, re-entrance on the holding thread and refusal of the others, one lock per folder
// however it is reached, all or nothing over several folders, and folders that cannot be locked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Win32.h"
#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using platform::FolderLock;
using Status = FolderLock::Status;

// This process's command name, as the lock names a holder.
std::string OwnName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// The status another thread of this process gets for `folders` (its lock given up at once).
Status FromOtherThread(const std::vector<std::string>& folders, long* holderPid = nullptr) {
  Status status = Status::kUnlocked;
  std::thread([&] {
    FolderLock lock = FolderLock::TryLock(folders);
    status = lock.status();
    if (holderPid != nullptr) *holderPid = lock.holder().pid;
  }).join();
  return status;
}

// A child process that locks `folders`, reports its status through a pipe and keeps the lock
// until it is killed or let go.
class Holder {
 public:
  explicit Holder(std::vector<std::string> folders) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      FolderLock lock = FolderLock::TryLock(folders);
      const char status = static_cast<char>(lock.status());
      if (::write(ready[1], &status, 1) != 1) ::_exit(2);
      char byte;
      while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char status = -1;
    if (::read(ready[0], &status, 1) == 1) status_ = static_cast<Status>(status);
    ::close(ready[0]);
  }
  ~Holder() { Kill(); }

  pid_t pid() const { return pid_; }
  Status status() const { return status_; }

  // SIGKILL, as a user or the system would end it; waits until it is gone.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(go_);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int go_ = -1;
  Status status_ = Status::kFailed;
};

class FolderLockTest : public ::testing::Test {
 protected:
  FolderLockTest() { fs::create_directories(game_); }
  testsupport::ScratchDir dir_{"folderlock"};
  fs::path game_ = dir_ / "Game";
};

// ---- Between processes ----

TEST_F(FolderLockTest, AnotherProcessIsRefusedUntilTheHolderLetsGo) {
  FolderLock lock = FolderLock::TryLock({game_.string()});
  ASSERT_TRUE(lock.locked());
  {
    Holder child({game_.string()});
    EXPECT_EQ(child.status(), Status::kHeld) << "a forked child holds none of its parent's locks";
  }
  lock.Release();
  Holder child({game_.string()});
  EXPECT_EQ(child.status(), Status::kLocked);
}

TEST_F(FolderLockTest, HolderIsNamedAndItsLockIsFreeOnceItIsKilled) {
  Holder holder({game_.string()});
  ASSERT_EQ(holder.status(), Status::kLocked);

  FolderLock refused = FolderLock::TryLock({game_.string()});
  EXPECT_EQ(refused.status(), Status::kHeld);
  EXPECT_EQ(refused.folder(), game_.string());
  EXPECT_EQ(refused.holder().pid, holder.pid());
  EXPECT_EQ(refused.holder().name, OwnName());  // a forked child keeps its parent's name

  holder.Kill();
  FolderLock taken = FolderLock::TryLock({game_.string()});
  EXPECT_EQ(taken.status(), Status::kLocked);
  EXPECT_TRUE(fs::is_empty(game_)) << "the lock leaves no entry in the folder";
}

// ---- Within one process ----

TEST_F(FolderLockTest, ReentrantOnTheHoldingThreadAndRefusedToOthers) {
  FolderLock outer = FolderLock::TryLock({game_.string()});
  ASSERT_TRUE(outer.locked());
  {
    FolderLock inner = FolderLock::TryLock({game_.string()});
    EXPECT_TRUE(inner.locked());
    long pid = 0;
    EXPECT_EQ(FromOtherThread({game_.string()}, &pid), Status::kHeld);
    EXPECT_EQ(pid, ::getpid());
  }
  EXPECT_EQ(FromOtherThread({game_.string()}), Status::kHeld) << "still held once";
  Holder child({game_.string()});
  EXPECT_EQ(child.status(), Status::kHeld);

  outer.Release();
  EXPECT_EQ(FromOtherThread({game_.string()}), Status::kLocked);
  EXPECT_TRUE(FolderLock::TryLock({game_.string()}).locked()) << "the other thread let it go";
}

TEST_F(FolderLockTest, MovedLockKeepsItsFolder) {
  FolderLock moved;
  {
    FolderLock lock = FolderLock::TryLock({game_.string()});
    moved = std::move(lock);
  }
  EXPECT_TRUE(moved.locked());
  EXPECT_EQ(FromOtherThread({game_.string()}), Status::kHeld);
  moved.Release();
  EXPECT_EQ(FromOtherThread({game_.string()}), Status::kLocked);
}

// ---- One folder, one lock ----

TEST_F(FolderLockTest, EverySpellingOfOneFolderIsOneLock) {
  fs::create_directory_symlink(game_, dir_ / "link");
  fs::create_directories(dir_ / "Other");
  const std::vector<std::string> spellings{
      game_.string(),           (dir_ / "Other" / ".." / "Game").string(), (dir_ / "link").string(),
      (dir_ / "GAME").string(),  // found without regard to case
      dir_.str() + "\\Game\\",   // Windows-style separators, a trailing one
  };
  for (const std::string& held : spellings) {
    Holder holder({held});
    ASSERT_EQ(holder.status(), Status::kLocked) << held;
    for (const std::string& asked : spellings) {
      EXPECT_EQ(FolderLock::TryLock({asked}).status(), Status::kHeld) << held << " / " << asked;
    }
  }

  // The current folder and the game folder as one: one lock, given up whole.
  testsupport::ScopedCurrentDir cwd(game_);
  {
    FolderLock both = FolderLock::TryLock({".", (dir_ / "link").string()});
    ASSERT_TRUE(both.locked());
    Holder child({game_.string()});
    EXPECT_EQ(child.status(), Status::kHeld);
  }
  Holder child({game_.string()});
  EXPECT_EQ(child.status(), Status::kLocked);
}

// ---- Several folders ----

TEST_F(FolderLockTest, SeveralFoldersAllOrNothing) {
  const fs::path work = dir_ / "Work";
  fs::create_directories(work);
  Holder holder({game_.string()});
  ASSERT_EQ(holder.status(), Status::kLocked);

  FolderLock refused = FolderLock::TryLock({work.string(), game_.string()});
  EXPECT_EQ(refused.status(), Status::kHeld);
  EXPECT_EQ(refused.folder(), game_.string());
  EXPECT_EQ(refused.holder().pid, holder.pid());
  EXPECT_EQ(FromOtherThread({work.string()}), Status::kLocked) << "the work folder was let go";

  // Opposite orders refuse each other at once; nobody waits.
  holder.Kill();
  Holder workHolder({work.string()});
  EXPECT_EQ(FolderLock::TryLock({game_.string(), work.string()}).status(), Status::kHeld);
  EXPECT_EQ(FromOtherThread({game_.string()}), Status::kLocked);
}

TEST_F(FolderLockTest, FoldersThatCannotBeLocked) {
  testsupport::WriteFileBytes(dir_ / "file", "x");
  struct Row {
    std::string folder;
    DWORD error;
  };
  const Row rows[] = {
      {(dir_ / "missing").string(), ERROR_FILE_NOT_FOUND},
      {(dir_ / "missing" / "deeper").string(), ERROR_PATH_NOT_FOUND},
      {(dir_ / "file").string(), ERROR_PATH_NOT_FOUND},
      {"", ERROR_PATH_NOT_FOUND},
  };
  for (const Row& row : rows) {
    FolderLock lock = FolderLock::TryLock({game_.string(), row.folder});
    EXPECT_EQ(lock.status(), Status::kFailed) << row.folder;
    EXPECT_EQ(lock.folder(), row.folder);
    EXPECT_EQ(lock.error(), row.error) << row.folder;
    EXPECT_EQ(FromOtherThread({game_.string()}), Status::kLocked) << row.folder;
  }
}

}  // namespace
