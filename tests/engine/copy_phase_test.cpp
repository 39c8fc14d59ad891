// The copy phase as one transaction on a real file system: a run killed at any moment of it is
// completed by the next run (the game ends exactly new, with nothing of ours left), a failure at
// any point leaves the game folder exactly as it was, a full disk or an I/O error at each step
// gives that step's failure row, replaced files keep their modes, links are replaced and removed
// as links, the flushes cover every file system the step writes, a step that names one target
// twice is refused, and only the project's own leftovers beside the step's targets are cleared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BegunCommit.h"
#include "CommitList.h"
#include "PatchNotify.h"
#include "StagedFiles.h"
#include "ZuChecksum.h"
#include "ZuPatchUser.h"
#include "patchkit/PatchBuilder.h"
#include "platform/FaultInjection.h"
#include "support/ScopedTempFolder.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"

namespace {

namespace fs = std::filesystem;
using patchkit::ReadFileBytes;
using patchkit::WriteFileBytes;
using platform::RealSystemCalls;
using platform::Sys;

constexpr const char* kOld = "2.00.0000";
constexpr const char* kNew = "2.00.0001";

// An old and a new tree, the payload built between them (kept aside, since a successful run
// deletes it) and a game folder that Reset() makes a fresh copy of the old tree.
struct Game {
  testsupport::ScratchDir dir{"copyphase"};
  testsupport::ScopedCurrentDir cwd{dir.path()};
  testsupport::ScopedTempFolder tmp{dir / "tmp"};
  fs::path oldTree = dir / "Old", newTree = dir / "New", game = dir / "Game",
           payload = dir / "AutoPatch", built_payload = dir / "Built";
  patchkit::PatchBuildResult built;

  static void Put(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    WriteFileBytes(file, bytes);
  }
  void Build() {
    patchkit::PatchBuildOptions options;
    options.versionOld = kOld;
    options.versionNew = kNew;
    std::string error;
    ASSERT_TRUE(patchkit::BuildPatchStep(oldTree, newTree, built_payload, options, &built, &error))
        << error;
    Reset();
  }
  // Writes the patch-info file again from built.content (after a test changed its records).
  void Rewrite() {
    patchkit::WritePatchInfoFile(built_payload / built.patchInfoFile, built.content,
                                 patchkit::InfoForm::kScrambled);
    Reset();
  }
  void Reset() {
    fs::remove_all(game);
    fs::copy(oldTree, game, fs::copy_options::recursive);
    fs::remove_all(payload);
    fs::copy(built_payload, payload, fs::copy_options::recursive);
  }
  int Run(HWND wnd = nullptr) {
    ZuPatchUser engine(wnd);
    engine.SetGameDir(game.string());
    engine.SetPatchFiles(built.patchInfoFile, payload.string());
    return engine.UpdatePatchFile();
  }
};

// Everything below a folder: each entry's kind, mode, owner, size and bytes, by relative path.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::ostringstream line;
    line << std::oct << st.st_mode << std::dec << ' ' << st.st_uid << ':' << st.st_gid;
    if (S_ISREG(st.st_mode)) line << ' ' << st.st_size << ' ' << ReadFileBytes(entry.path());
    entries[fs::relative(entry.path(), root).string()] = line.str();
  }
  return entries;
}

// A file name that the engine gives its staged, moved-aside and temporary files, and its
// commit list.
bool IsStagedName(const std::string& name) {
  return name.find(".~tessel-") != std::string::npos ||
         fs::path(name).filename().string().rfind(kCommitListName, 0) == 0;
}

// The files of ours left in the game folder.
std::vector<std::string> OurFiles(const Game& g) {
  std::vector<std::string> ours;
  for (const std::string& name : patchkit::ListTreeFiles(g.game)) {
    if (IsStagedName(name)) ours.push_back(name);
  }
  return ours;
}

bool HasList(const Game& g) { return fs::exists(fs::symlink_status(g.game / kCommitListName)); }

bool EndsWith(const char* path, const std::string& tail) {
  const std::size_t n = std::strlen(path);
  return n >= tail.size() && tail.compare(0, std::string::npos, path + n - tail.size()) == 0;
}

// ---- Killed at any moment of the copy phase ----

// The child counts file operations and kills itself (SIGKILL, as a user or the system would)
// right before operation number g_killAt. Counting starts at the copy phase, or (g_fromList) at
// the first open of a commit list, which is where a run completes a begun commit.
long g_killAt = 0;
long g_ops = -1;  // -1: not counting yet
bool g_fromList = false;
// Where the commit began and ended: the operations that put the list in place and removed it.
long g_listIn = 0, g_listOut = 0;
void Tick() {
  if (g_ops >= 0 && ++g_ops == g_killAt) ::raise(SIGKILL);
}
int CountedOpen(const char* path, int flags, mode_t mode) {
  if (g_fromList && g_ops < 0 && EndsWith(path, std::string("/") + kCommitListName)) g_ops = 0;
  Tick();
  return RealSystemCalls().open(path, flags, mode);
}
ssize_t CountedWrite(int fd, const void* buffer, size_t count) {
  Tick();
  return RealSystemCalls().write(fd, buffer, count);
}
int CountedRename(const char* from, const char* to) {
  Tick();
  if (EndsWith(to, std::string("/") + kCommitListName)) g_listIn = g_ops;
  return RealSystemCalls().rename(from, to);
}
int CountedUnlink(const char* path) {
  Tick();
  if (EndsWith(path, std::string("/") + kCommitListName)) g_listOut = g_ops;
  return RealSystemCalls().unlink(path);
}
int CountedMkdir(const char* path, mode_t mode) {
  Tick();
  return RealSystemCalls().mkdir(path, mode);
}
int CountedRmdir(const char* path) {
  Tick();
  return RealSystemCalls().rmdir(path);
}
int CountedSyncfs(int fd) {
  Tick();
  return RealSystemCalls().syncfs(fd);
}

// What a child that was not killed counted.
struct Counted {
  long ops = 0;      // the copy phase's operations
  long listIn = 0;   // the operation that put the commit list in place
  long listOut = 0;  // the one that removed it
};

// Runs the step in a child that dies before operation `killAt` (0: never), counted from the
// copy phase or, with `fromList`, from the first open of a commit list. Returns the child's exit
// code, or -SIGKILL when it was killed; *counted gets its figures when it was not killed.
int RunChild(Game& g, long killAt, Counted* counted = nullptr, bool fromList = false) {
  int fds[2];
  if (::pipe(fds) != 0) return -1000;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::freopen("/dev/null", "w", stdout);
    g_killAt = killAt;
    g_fromList = fromList;
    Sys().open = &CountedOpen;
    Sys().write = &CountedWrite;
    Sys().rename = &CountedRename;
    Sys().unlink = &CountedUnlink;
    Sys().mkdir = &CountedMkdir;
    Sys().rmdir = &CountedRmdir;
    Sys().syncfs = &CountedSyncfs;
    HWND wnd = CreateMessageWindow([](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
      if (message == UM_PATCH_COPY_BEGIN && !g_fromList) g_ops = 0;
      // The copy phase is over: stop counting, and keep the count (as -count - 2).
      if (message == UM_PATCH_PHASE_END && wParam == 1 && g_ops >= 0) g_ops = -g_ops - 2;
      return 0;
    });
    const int result = g.Run(wnd);
    const Counted figures{g_ops, g_listIn, g_listOut};
    if (::write(fds[1], &figures, sizeof figures) != sizeof figures) ::_exit(101);
    ::_exit(result);
  }
  ::close(fds[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Counted figures;
  if (counted != nullptr && ::read(fds[0], &figures, sizeof figures) == sizeof figures)
    *counted = figures;
  ::close(fds[0]);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

enum class State { kOld, kMixed, kNew };

// Checks that every game file is byte-exact its old or its new version (a missing file counts
// as the version that lacks it), that nothing but files of ours is extra, and that
// "GameInfo.ini" says new only when every other file is new. Returns the tree's state.
State CheckOldOrNew(const Game& g) {
  std::map<std::string, std::string> oldFiles, newFiles;
  for (const std::string& name : patchkit::ListTreeFiles(g.oldTree))
    oldFiles[name] = ReadFileBytes(g.oldTree / name);
  for (const std::string& name : patchkit::ListTreeFiles(g.newTree))
    newFiles[name] = ReadFileBytes(g.newTree / name);
  std::map<std::string, bool> names;
  for (const auto& [name, bytes] : oldFiles) names[name] = true;
  for (const auto& [name, bytes] : newFiles) names[name] = true;
  for (const std::string& name : patchkit::ListTreeFiles(g.game)) {
    EXPECT_TRUE(names.count(name) != 0 || IsStagedName(name)) << "extra file " << name;
  }
  std::size_t oldCount = 0, newCount = 0;
  bool gameInfoNew = false;
  for (const auto& [name, unused] : names) {
    const fs::path file = g.game / name;
    const bool exists = fs::exists(file);
    const std::string bytes = exists ? ReadFileBytes(file) : "";
    const bool isOld = oldFiles.count(name) ? exists && bytes == oldFiles[name] : !exists;
    const bool isNew = newFiles.count(name) ? exists && bytes == newFiles[name] : !exists;
    EXPECT_TRUE(isOld || isNew) << name << " is neither its old nor its new version";
    if (name == "GameInfo.ini") {
      gameInfoNew = isNew;
      continue;
    }
    if (isOld && !isNew) ++oldCount;
    if (isNew && !isOld) ++newCount;
  }
  if (gameInfoNew) {
    EXPECT_EQ(oldCount, 0u) << "GameInfo.ini is new before every file is";
    return State::kNew;
  }
  return newCount == 0 ? State::kOld : State::kMixed;
}

// The step of the kill test: changed files (deltas and whole), removed files, new files in old
// and new folders, and a file that stays.
void PrepareKillStep(Game& g) {
  for (int k = 0; k < 10; ++k) {
    const std::string name = "data/pak" + std::to_string(k) + ".bin";
    patchkit::WriteGeneratedFile(g.oldTree / name, 3000 + 700 * k, k);
    patchkit::WriteChangedFile(g.oldTree / name, g.newTree / name, 100 + k, 50 * k);
  }
  for (int k = 0; k < 5; ++k)
    patchkit::WriteGeneratedFile(g.oldTree / ("old/gone" + std::to_string(k)), 500, 200 + k);
  for (int k = 0; k < 6; ++k) {
    const std::string folder = k % 2 ? "data/" : "maps/new" + std::to_string(k) + "/";
    patchkit::WriteGeneratedFile(g.newTree / (folder + "fresh" + std::to_string(k)), 900, 300 + k);
  }
  patchkit::WriteGeneratedFile(g.oldTree / "same.txt", 100, 400);
  patchkit::WriteGeneratedFile(g.newTree / "same.txt", 100, 400);
  g.Build();
}

TEST(CopyPhaseKill, EveryKillIsCompletedByTheNextRunToExactlyTheNewTree) {
  Game g;
  PrepareKillStep(g);

  // A run to the end counts the copy phase's file operations and where its commit lies.
  Counted full;
  ASSERT_EQ(RunChild(g, 0, &full), PATCH_OK);
  const long total = -full.ops - 2;
  ASSERT_GT(total, 40);
  ASSERT_GT(full.listIn, 0);
  ASSERT_GT(full.listOut, full.listIn);
  EXPECT_EQ(patchkit::CompareTrees(g.newTree, g.game), "");
  EXPECT_TRUE(OurFiles(g).empty());

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(total) +
               " operations, commit from " + std::to_string(full.listIn) + " to " +
               std::to_string(full.listOut));
  std::mt19937 random(seed);
  // Kill points spread over the whole phase (and one past it), then as many aimed at the
  // commit's own operations (after the list is in place, up to its removal), each at a random
  // spot of its share.
  constexpr int kSpread = 30, kAimed = 20;
  std::vector<long> killPoints;
  for (int trial = 0; trial < kSpread; ++trial) {
    const long width = (total + 1) / kSpread + 1;
    killPoints.push_back(
        1 + std::min(total, trial * (total + 1) / kSpread + static_cast<long>(random() % width)));
  }
  const long commitOps = full.listOut - full.listIn;
  for (int trial = 0; trial < kAimed; ++trial) {
    const long width = commitOps / kAimed + 1;
    killPoints.push_back(
        full.listIn + 1 +
        std::min(commitOps - 1, trial * commitOps / kAimed + static_cast<long>(random() % width)));
  }

  int before = 0, during = 0, after = 0, killedCompleting = 0;
  for (const long killAt : killPoints) {
    SCOPED_TRACE("killed before operation " + std::to_string(killAt));
    g.Reset();
    const int child = RunChild(g, killAt);
    ASSERT_TRUE(child == -SIGKILL || child == PATCH_OK) << child;
    int next = -1;
    if (HasList(g)) {
      ++during;
      // Every other time the completion is killed too, at one of its first operations; the
      // run after it completes what that one began.
      if (during % 2 == 0) {
        const int completing = RunChild(g, 1 + static_cast<long>(random() % 40), nullptr, true);
        if (completing == -SIGKILL && HasList(g)) ++killedCompleting;
      }
      next = g.Run();
    } else {
      // Outside the commit the game is old or new as a whole, never between.
      const State state = CheckOldOrNew(g);
      ASSERT_NE(state, State::kMixed);
      if (state == State::kNew) {
        ++after;
        next = g.Run();
      } else {
        ++before;
        next = g.Run();
        EXPECT_EQ(next, PATCH_OK);
        EXPECT_FALSE(fs::exists(g.dir / "TempUpdata"));
      }
    }
    (void)next;
    EXPECT_EQ(patchkit::CompareTrees(g.newTree, g.game), "");
    EXPECT_EQ(OurFiles(g), std::vector<std::string>());
  }
  std::printf(
      "kill trials: %d before the commit, %d during, %d after (%ld operations, commit %ld to "
      "%ld); %d completions killed as well\n",
      before, during, after, total, full.listIn, full.listOut, killedCompleting);
  EXPECT_GT(before, 0);
  EXPECT_GE(during, kAimed / 2);
}

// ---- Failures leave the game folder as it was, with the failing record's row ----

// Faults for one table row: each returns the errno to fail with, 0 to pass the call through.
std::function<int(const char* from, const char* to)> g_renameFault;
std::function<int(const char* path)> g_unlinkFault;
std::string g_fullFolder;  // writes into files created below it fail as on a full disk
std::vector<int> g_fullFiles;
int g_syncfsFailAt = 0, g_syncfsCalls = 0, g_syncfsError = 0;

int FaultRename(const char* from, const char* to) {
  if (const int error = g_renameFault ? g_renameFault(from, to) : 0) return errno = error, -1;
  return RealSystemCalls().rename(from, to);
}
int FaultUnlink(const char* path) {
  if (const int error = g_unlinkFault ? g_unlinkFault(path) : 0) return errno = error, -1;
  return RealSystemCalls().unlink(path);
}
int FaultOpen(const char* path, int flags, mode_t mode) {
  const int fd = RealSystemCalls().open(path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT) && !g_fullFolder.empty() &&
      std::strstr(path, g_fullFolder.c_str()))
    g_fullFiles.push_back(fd);
  return fd;
}
ssize_t FaultWrite(int fd, const void* buffer, size_t count) {
  for (int full : g_fullFiles) {
    if (full == fd) return errno = ENOSPC, -1;
  }
  return RealSystemCalls().write(fd, buffer, count);
}
int FaultSyncfs(int fd) {
  if (++g_syncfsCalls == g_syncfsFailAt) return errno = g_syncfsError, -1;
  return RealSystemCalls().syncfs(fd);
}

// The step of the table: records in name order "GameInfo.ini" (changed), "bin\\game" (changed,
// 0755), "data\\a.dat" (changed), "gone.dat" (removed), "zz\\new\\last.dat" (new, in new
// folders).
void PrepareStep(Game& g) {
  g.Put(g.oldTree / "bin" / "game", std::string(5000, 'g'));
  g.Put(g.newTree / "bin" / "game", std::string(5000, 'G'));
  g.Put(g.oldTree / "data" / "a.dat", std::string(3000, 'a'));
  g.Put(g.newTree / "data" / "a.dat", std::string(2000, 'a') + std::string(1500, 'A'));
  g.Put(g.oldTree / "gone.dat", "gone");
  g.Put(g.newTree / "zz" / "new" / "last.dat", "last");
  g.Build();
  fs::permissions(g.game / "bin" / "game", fs::perms(0755));
  fs::permissions(g.game / "data" / "a.dat", fs::perms(0444));
}

struct FaultCase {
  const char* label;
  std::function<void(const Game&)> arm;
  int result;
  std::uint32_t event;
  const char* name;  // the event's text: the failing record
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.label; }

const FaultCase kFaults[] = {
    {"LastRecordStagingRenameFails",
     [](const Game&) {
       g_renameFault = [](const char*, const char* to) {
         return std::strstr(to, "last.dat.~tessel-") ? EIO : 0;
       };
     },
     PATCH_MOVE_ERROR, GAME_PATCH_COPY_MOVE_ERROR, "zz\\new\\last.dat"},
    {"StagingCopyToAnotherFileSystemHitsAFullDisk",
     [](const Game& g) {
       const std::string folder = (g.game / "data").string() + "/";
       g_fullFolder = folder;
       g_renameFault = [folder](const char* from, const char* to) {
         return std::strstr(to, folder.c_str()) && !std::strstr(from, folder.c_str()) ? EXDEV : 0;
       };
     },
     PATCH_MOVE_ERROR, GAME_PATCH_COPY_MOVE_ERROR, "data\\a.dat"},
    {"FlushBeforeTheCommitFindsAFullDisk",
     [](const Game&) {
       g_syncfsFailAt = 1;
       g_syncfsError = ENOSPC;
     },
     PATCH_MOVE_ERROR, GAME_PATCH_COPY_MOVE_ERROR, "zz\\new\\last.dat"},
    {"CommitRenameFails",
     [](const Game&) {
       // Once: the move back of the old file takes the same name.
       g_renameFault = [failed = false](const char*, const char* to) mutable {
         if (failed || !EndsWith(to, "/data/a.dat")) return 0;
         failed = true;
         return EIO;
       };
     },
     PATCH_PATH_ERROR, GAME_PATCH_COPY_DELETE_ERROR, "data\\a.dat"},
    {"CommitRemovalFails",
     [](const Game&) {
       // A removal moves the file aside; an immutable file refuses that.
       g_renameFault = [](const char* from, const char*) {
         return EndsWith(from, "/gone.dat") ? EPERM : 0;
       };
     },
     PATCH_PATH_ERROR, GAME_PATCH_COPY_DELETE_ERROR, "gone.dat"},
    {"FlushAfterTheCommitFails",
     [](const Game&) {
       g_syncfsFailAt = 2;
       g_syncfsError = EIO;
     },
     PATCH_PATH_ERROR, GAME_PATCH_COPY_DELETE_ERROR, "GameInfo.ini"},
};

// Runs the step with the faults armed, then disarms them.
int RunFaulted(Game& g, HWND wnd) {
  int r = -1;
  {
    using platform::ScopedSystemCall;
    using platform::SystemCalls;
    ScopedSystemCall rename(&SystemCalls::rename, &FaultRename);
    ScopedSystemCall unlink(&SystemCalls::unlink, &FaultUnlink);
    ScopedSystemCall open(&SystemCalls::open, &FaultOpen);
    ScopedSystemCall write(&SystemCalls::write, &FaultWrite);
    ScopedSystemCall syncfs(&SystemCalls::syncfs, &FaultSyncfs);
    r = g.Run(wnd);
  }
  g_renameFault = nullptr;
  g_unlinkFault = nullptr;
  g_fullFolder.clear();
  g_fullFiles.clear();
  g_syncfsFailAt = g_syncfsCalls = g_syncfsError = 0;
  return r;
}

class CopyPhaseFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CopyPhaseFault, ReportsItsRowAndKeepsTheGameFolder) {
  const FaultCase& c = GetParam();
  Game g;
  PrepareStep(g);
  const auto before = Snapshot(g.game);
  c.arm(g);
  testsupport::TestWindow window;
  const int r = RunFaulted(g, window.hwnd());
  window.Flush();

  EXPECT_EQ(r, c.result);
  ASSERT_FALSE(window.PostedEvents().empty());
  EXPECT_EQ(window.PostedEvents().back(), (std::pair<std::uint32_t, std::string>{c.event, c.name}));
  EXPECT_EQ(Snapshot(g.game), before);
  EXPECT_FALSE(HasList(g));
}

INSTANTIATE_TEST_SUITE_P(Rows, CopyPhaseFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- A commit that fails at any of its moves is turned back ----

// The commit's renames of PrepareStep's step, in order: 1 "bin\\game" aside, 2 its new file in,
// 3 and 4 the same for "data\\a.dat", 5 "gone.dat" aside, 6 "zz\\new\\last.dat" in, 7
// "GameInfo.ini" aside, 8 its new file in.
struct CommitRenameCase {
  const char* label;
  int renameAt;  // the commit's rename that fails (counted from the list's own)
  int result;
  std::uint32_t event;
  const char* name;
};

void PrintTo(const CommitRenameCase& c, std::ostream* out) { *out << c.label; }

const CommitRenameCase kCommitRenames[] = {
    {"First", 1, PATCH_PATH_ERROR, GAME_PATCH_COPY_DELETE_ERROR, "bin\\game"},
    {"MiddleRemoval", 5, PATCH_PATH_ERROR, GAME_PATCH_COPY_DELETE_ERROR, "gone.dat"},
    {"NewFile", 6, PATCH_MOVE_ERROR, GAME_PATCH_COPY_MOVE_ERROR, "zz\\new\\last.dat"},
    {"GameInfoAside", 7, PATCH_PATH_ERROR, GAME_PATCH_COPY_DELETE_ERROR, "GameInfo.ini"},
    {"LastGameInfoIn", 8, PATCH_PATH_ERROR, GAME_PATCH_COPY_DELETE_ERROR, "GameInfo.ini"},
};

// Fails the k-th rename after the commit list is in place, once.
void FailCommitRename(int k) {
  g_renameFault = [k, n = -1](const char*, const char* to) mutable {
    if (EndsWith(to, std::string("/") + kCommitListName)) {
      n = 0;
      return 0;
    }
    return n >= 0 && ++n == k ? EIO : 0;
  };
}

class CopyPhaseCommitFault : public ::testing::TestWithParam<CommitRenameCase> {};

TEST_P(CopyPhaseCommitFault, LeavesTheGameByteIdenticalAndTheNextRunApplies) {
  const CommitRenameCase& c = GetParam();
  Game g;
  PrepareStep(g);
  const auto before = Snapshot(g.game);
  FailCommitRename(c.renameAt);
  testsupport::TestWindow window;
  const int r = RunFaulted(g, window.hwnd());
  window.Flush();

  EXPECT_EQ(r, c.result);
  ASSERT_FALSE(window.PostedEvents().empty());
  EXPECT_EQ(window.PostedEvents().back(), (std::pair<std::uint32_t, std::string>{c.event, c.name}));
  // Files, sizes, modes, owners; no staged or moved-aside file, no list, no folder of the run.
  EXPECT_EQ(Snapshot(g.game), before);

  ASSERT_EQ(g.Run(), PATCH_OK);
  EXPECT_EQ(patchkit::CompareTrees(g.newTree, g.game), "");
  EXPECT_TRUE(OurFiles(g).empty());
}

INSTANTIATE_TEST_SUITE_P(Positions, CopyPhaseCommitFault, ::testing::ValuesIn(kCommitRenames),
                         [](const auto& info) { return std::string(info.param.label); });

// A file system that refuses the moves back as well: the list stays with the half-turned-back
// commit, and the next run, with the obstacle gone, completes the turn back (the staged
// "GameInfo.ini" is gone already, so forward is no longer possible) and then applies the step.
TEST(CopyPhaseCommitFault, ATurnBackThatFailsIsCompletedByTheNextRun) {
  Game g;
  PrepareStep(g);
  g_renameFault = [](const char*, const char* to) { return EndsWith(to, "/data/a.dat") ? EIO : 0; };
  testsupport::TestWindow window;
  EXPECT_EQ(RunFaulted(g, window.hwnd()), PATCH_PATH_ERROR);
  ASSERT_TRUE(HasList(g));

  EXPECT_EQ(g.Run(), PATCH_OK);
  EXPECT_EQ(patchkit::CompareTrees(g.newTree, g.game), "");
  EXPECT_TRUE(OurFiles(g).empty());
  const std::string log = ReadFileBytes(g.dir / "Launch.log");
  EXPECT_NE(log.find(",Begun Commit Undone ,List="), std::string::npos);
}

// ---- A begun commit's list that is damaged is not acted on ----

// The state of a commit stopped half-way through PrepareStep's step: "data\\a.dat" has its
// staged file beside it, "gone.dat" is moved aside, and the folder "zz" was made.
CommitList HalfWayList(Game& g) {
  g.Put(g.game / "data" / "a.dat.~tessel-3", "staged content");
  fs::rename(g.game / "gone.dat", g.game / "gone.dat.~tessel-old-4");
  fs::create_directories(g.game / "zz");
  CommitList list;
  list.moves = {{"data\\a.dat", "data\\a.dat.~tessel-3", "data\\a.dat.~tessel-old-3",
                 "0123456789ABCDEF0123456789ABCDEF"},
                {"gone.dat", "", "gone.dat.~tessel-old-4", ""}};
  list.folders = {"zz"};
  return list;
}

std::string Md5Hex(const std::string& text) {
  Md5Stream md5;
  md5.Update(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return md5.FinishHex();
}

// The list text with its check value made right again after an edit.
std::string Resealed(std::string text) {
  const std::size_t end = text.rfind("end\t");
  text.erase(end);
  return text + "end\t" + Md5Hex(text) + "\n";
}

struct DamageCase {
  const char* label;
  std::function<std::string(CommitList list)> text;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.label; }

const DamageCase kDamages[] = {
    {"Truncated",
     [](CommitList list) {
       const std::string text = FormatCommitList(list);
       return text.substr(0, text.size() - 10);
     }},
    {"TornAfterAMove",
     [](CommitList list) {
       const std::string text = FormatCommitList(list);
       return text.substr(0, text.find("\nmove\tgone.dat") + 1);
     }},
    {"BadCheckValue",
     [](CommitList list) {
       std::string text = FormatCommitList(list);
       char& digit = text[text.size() - 2];
       digit = digit == '0' ? '1' : '0';
       return text;
     }},
    {"ANameChangedUnderItsCheckValue",
     [](CommitList list) {
       std::string text = FormatCommitList(list);
       text[text.find("gone.dat")] = 'G';
       return text;
     }},
    {"ATargetWithDotDot",
     [](CommitList list) {
       list.moves[1] = {"..\\gone.dat", "", "..\\gone.dat.~tessel-old-4", ""};
       return FormatCommitList(list);
     }},
    {"ADotDotInsideAName",
     [](CommitList list) {
       list.moves[0].target = "data\\..\\..\\a.dat";
       list.moves[0].staged = "data\\..\\..\\a.dat.~tessel-3";
       list.moves[0].aside.clear();
       return FormatCommitList(list);
     }},
    {"AnAbsoluteTarget",
     [](CommitList list) {
       list.moves[1] = {"/etc/gone.dat", "", "/etc/gone.dat.~tessel-old-4", ""};
       return FormatCommitList(list);
     }},
    {"AStagedNameNotBesideItsTarget",
     [](CommitList list) {
       list.moves[0].staged = "bin\\game";
       return FormatCommitList(list);
     }},
    {"AFolderOutside",
     [](CommitList list) {
       list.folders = {".."};
       return FormatCommitList(list);
     }},
    {"AnotherVersion",
     [](CommitList list) {
       std::string text = FormatCommitList(list);
       text.replace(text.find(" 1\n"), 3, " 2\n");
       return Resealed(text);
     }},
    {"AnUnknownLine",
     [](CommitList list) {
       std::string text = FormatCommitList(list);
       text.insert(text.find("folder\t"), "copy\tbin\\game\n");
       return Resealed(text);
     }},
    {"ANulInAName",
     [](CommitList list) {
       list.moves[0].target = std::string("data\\a.dat\0x", 12);
       list.moves[0].staged = list.moves[0].target + ".~tessel-3";
       list.moves[0].aside = list.moves[0].target + ".~tessel-old-3";
       return FormatCommitList(list);
     }},
    {"AnEscapedNulInAName",
     [](CommitList list) {
       list.moves[0].target = "data\\a.dat%00x";
       list.moves[0].staged = list.moves[0].target + ".~tessel-3";
       list.moves[0].aside = list.moves[0].target + ".~tessel-old-3";
       std::string text = FormatCommitList(list);
       for (std::size_t at = text.find("%2500x"); at != std::string::npos;
            at = text.find("%2500x", at)) {
         text.replace(at, 6, "%00x");
       }
       return Resealed(text);
     }},
    {"Empty", [](CommitList) { return std::string(); }},
};

class BegunCommitDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(BegunCommitDamage, IsRefusedAndLeavesTheGameFolderAsItIs) {
  Game g;
  PrepareStep(g);
  const CommitList list = HalfWayList(g);
  WriteFileBytes(g.game / kCommitListName, GetParam().text(list));
  const auto before = Snapshot(g.game);
  EXPECT_EQ(CompleteBegunCommit(g.game.string()), BegunCommit::kRefused);
  EXPECT_EQ(Snapshot(g.game), before);
}

INSTANTIATE_TEST_SUITE_P(Lists, BegunCommitDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.label); });

// The control of the table: the same list intact is acted on. Its staged file does not have the
// MD5 it names, so the commit goes back: "gone.dat" returns, the staged file and "zz" go.
TEST(BegunCommit, AnIntactListWhoseStagedFileIsWrongIsTurnedBack) {
  Game g;
  PrepareStep(g);
  const auto old = Snapshot(g.game);
  ASSERT_TRUE(WriteCommitList(g.game.string(), HalfWayList(g)));
  EXPECT_EQ(CompleteBegunCommit(g.game.string()), BegunCommit::kUndone);
  EXPECT_EQ(Snapshot(g.game), old);
  EXPECT_EQ(CompleteBegunCommit(g.game.string()), BegunCommit::kNone);
}

TEST(BegunCommit, TheRunStopsAtADamagedListWithItsWorkFolderRow) {
  Game g;
  PrepareStep(g);
  const CommitList list = HalfWayList(g);
  WriteFileBytes(g.game / kCommitListName, kDamages[0].text(list));
  const auto before = Snapshot(g.game);
  testsupport::TestWindow window;
  EXPECT_EQ(g.Run(window.hwnd()), PATCH_PATH_ERROR);
  window.Flush();
  ASSERT_FALSE(window.PostedEvents().empty());
  EXPECT_EQ(window.PostedEvents().back(), (std::pair<std::uint32_t, std::string>{
                                              GAME_PATCH_DELETE_WORK_DIR_ERROR, "TempUpdata\\"}));
  EXPECT_EQ(Snapshot(g.game), before);
  const std::string log = ReadFileBytes(g.dir / "Launch.log");
  EXPECT_NE(log.find(std::string(",Begun Commit ,List=") + g.game.string() + "\\" +
                     kCommitListName + " refused"),
            std::string::npos);
}

// ---- A begun commit is completed only as far as the disk proves it ----

// A commit of PrepareStep's step stopped after its first two targets moved in: "bin\\game" and
// "data\\a.dat" hold their new bytes with their old entries moved aside; "gone.dat" is still to
// go aside.
CommitList TwoMovedIn(Game& g) {
  const std::string newGame(5000, 'G'), newA = std::string(2000, 'a') + std::string(1500, 'A');
  fs::rename(g.game / "bin" / "game", g.game / "bin" / "game.~tessel-old-2");
  g.Put(g.game / "bin" / "game", newGame);
  fs::rename(g.game / "data" / "a.dat", g.game / "data" / "a.dat.~tessel-old-3");
  g.Put(g.game / "data" / "a.dat", newA);
  CommitList list;
  list.moves = {{"bin\\game", "bin\\game.~tessel-2", "bin\\game.~tessel-old-2", Md5Hex(newGame)},
                {"data\\a.dat", "data\\a.dat.~tessel-3", "data\\a.dat.~tessel-old-3", Md5Hex(newA)},
                {"gone.dat", "", "gone.dat.~tessel-old-4", ""}};
  return list;
}

void RemoveMovedAsideByHand(const Game& g) {
  fs::remove(g.game / "bin" / "game.~tessel-old-2");
  fs::remove(g.game / "data" / "a.dat.~tessel-old-3");
}

// "data\\a.dat" copied back by hand from its moved-aside entry, which stays beside it.
void RestoreOldBytesByHand(const Game& g) {
  fs::remove(g.game / "data" / "a.dat");
  fs::copy_file(g.game / "data" / "a.dat.~tessel-old-3", g.game / "data" / "a.dat");
}

struct TamperCase {
  const char* label;
  std::function<void(const Game&)> tamper;
  BegunCommit outcome;  // kFinished: the list's targets are new; kUndone: the game is exactly
                        // old; kRefused: nothing moved and the list is kept
};

void PrintTo(const TamperCase& c, std::ostream* out) { *out << c.label; }

const TamperCase kTampers[] = {
    {"Untouched", [](const Game&) {}, BegunCommit::kFinished},
    {"MovedAsideFilesRemoved", &RemoveMovedAsideByHand, BegunCommit::kFinished},
    {"AMovedInTargetBackToItsOldBytes", &RestoreOldBytesByHand, BegunCommit::kUndone},
    {"ThatAndTheMovedAsideFilesRemoved",
     [](const Game& g) {
       RestoreOldBytesByHand(g);
       RemoveMovedAsideByHand(g);
     },
     BegunCommit::kRefused},
};

class BegunCommitTampered : public ::testing::TestWithParam<TamperCase> {};

TEST_P(BegunCommitTampered, IsCompletedOnlyTheWayTheDiskProves) {
  Game g;
  PrepareStep(g);
  const auto old = Snapshot(g.game);
  ASSERT_TRUE(WriteCommitList(g.game.string(), TwoMovedIn(g)));
  GetParam().tamper(g);
  const auto before = Snapshot(g.game);
  EXPECT_EQ(CompleteBegunCommit(g.game.string()), GetParam().outcome);
  const std::string log = ReadFileBytes(g.dir / "Launch.log");
  switch (GetParam().outcome) {
    case BegunCommit::kFinished:
      EXPECT_EQ(ReadFileBytes(g.game / "bin" / "game"), ReadFileBytes(g.newTree / "bin" / "game"));
      EXPECT_EQ(ReadFileBytes(g.game / "data" / "a.dat"),
                ReadFileBytes(g.newTree / "data" / "a.dat"));
      EXPECT_FALSE(fs::exists(g.game / "gone.dat"));
      EXPECT_TRUE(OurFiles(g).empty());
      break;
    case BegunCommit::kUndone:
      EXPECT_EQ(Snapshot(g.game), old);
      break;
    default:
      EXPECT_EQ(Snapshot(g.game), before);
      EXPECT_TRUE(HasList(g));
      EXPECT_NE(log.find(",Begun Commit Error ,List="), std::string::npos);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(States, BegunCommitTampered, ::testing::ValuesIn(kTampers),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Durable on every file system the step writes ----

// syncfs calls by the device of the file system they flush.
std::map<dev_t, int> g_flushesByDevice;
int CountingSyncfs(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0) ++g_flushesByDevice[st.st_dev];
  return RealSystemCalls().syncfs(fd);
}

// A folder of its own on tmpfs, removed with everything in it at the end.
struct ShmFolder {
  fs::path path;
  explicit ShmFolder(const std::string& tag)
      : path(fs::path("/dev/shm") / ("tessel-" + tag + "-" + std::to_string(::getpid()) + "-" +
                                     std::to_string(std::random_device{}()))) {}
  ~ShmFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

TEST(CopyPhaseFileSystems, EachFileSystemTheStepWritesIsFlushedBeforeAndAfterTheCommit) {
  Game g;
  struct stat here {};
  struct stat shm {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(g.dir.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  ShmFolder outside("copyphase");
  PrepareStep(g);
  // "ext" holds a changed and a new file; in the game it is a link to a folder on tmpfs.
  g.Put(g.oldTree / "ext" / "x.dat", std::string(4000, 'x'));
  g.Put(g.newTree / "ext" / "x.dat", std::string(4000, 'X'));
  g.Put(g.newTree / "ext" / "y.dat", "new on the other file system");
  g.Build();
  fs::create_directories(outside.path);
  fs::copy(g.game / "ext", outside.path, fs::copy_options::recursive);
  fs::remove_all(g.game / "ext");
  fs::create_directory_symlink(outside.path, g.game / "ext");

  g_flushesByDevice.clear();
  int r = -1;
  {
    platform::ScopedSystemCall syncfs(&platform::SystemCalls::syncfs, &CountingSyncfs);
    r = g.Run();
  }
  ASSERT_EQ(r, PATCH_OK);
  EXPECT_EQ(ReadFileBytes(outside.path / "x.dat"), std::string(4000, 'X'));
  EXPECT_EQ(ReadFileBytes(outside.path / "y.dat"), "new on the other file system");
  // One flush of each before the first move and one after the last.
  EXPECT_EQ(g_flushesByDevice, (std::map<dev_t, int>{{here.st_dev, 2}, {shm.st_dev, 2}}));
}

// ---- Targets named twice, and the game's own "GameInfo.ini" in any spelling ----

struct TwiceCase {
  const char* label;
  // Changes the records of PrepareStep's step: GameInfo.ini (2), bin\\game (2), data\\a.dat
  // (2), gone.dat (3), zz\\new\\last.dat (1).
  std::function<void(Game&, PatchFileInfoVec&)> edit;
  int result;
  std::uint32_t event;
  const char* name;  // the record refused: the second that names the target
};

void PrintTo(const TwiceCase& c, std::ostream* out) { *out << c.label; }

PatchFileInfo Record(const PatchFileInfoVec& records, const std::string& name) {
  for (const PatchFileInfo& record : records) {
    if (record.m_fileName == name) return record;
  }
  ADD_FAILURE() << "no record " << name;
  return {};
}

void Insert(PatchFileInfoVec& records, const std::string& before, PatchFileInfo record) {
  auto at = std::find_if(records.begin(), records.end(),
                         [&](const PatchFileInfo& r) { return r.m_fileName == before; });
  records.insert(at, std::move(record));
}

PatchFileInfo Renamed(PatchFileInfo record, std::string name, std::uint32_t kind) {
  record.m_fileName = std::move(name);
  record.m_nKind = kind;
  return record;
}

const TwiceCase kTwice[] = {
    {"ARemovalTwice", [](Game&, PatchFileInfoVec& r) { r.push_back(Record(r, "gone.dat")); },
     PATCH_PATH_ERROR, GAME_PATCH_COPY_DELETE_ERROR, "gone.dat"},
    {"ARemovalTwiceInAnotherSpelling",
     [](Game&, PatchFileInfoVec& r) {
       r.push_back(Renamed(Record(r, "gone.dat"), ".\\GONE.DAT", PATCH_FILE_DELETE));
     },
     PATCH_PATH_ERROR, GAME_PATCH_COPY_DELETE_ERROR, ".\\GONE.DAT"},
    {"AChangedFileRemovedAfterwards",
     [](Game&, PatchFileInfoVec& r) {
       r.push_back(Renamed(Record(r, "gone.dat"), "DATA/A.DAT", PATCH_FILE_DELETE));
     },
     PATCH_PATH_ERROR, GAME_PATCH_COPY_DELETE_ERROR, "DATA/A.DAT"},
    {"ARemovedFileChangedAfterwards",
     [](Game&, PatchFileInfoVec& r) {
       Insert(r, "data\\a.dat", Renamed(Record(r, "gone.dat"), "data\\a.dat", PATCH_FILE_DELETE));
     },
     PATCH_PATH_ERROR, GAME_PATCH_COPY_DELETE_ERROR, "data\\a.dat"},
    {"ARemovedFileMadeNewAfterwards",
     [](Game& g, PatchFileInfoVec& r) {
       g.Put(g.game / "zz" / "new" / "last.dat", "an older file of that name");
       Insert(r, "zz\\new\\last.dat",
              Renamed(Record(r, "gone.dat"), "ZZ\\new\\Last.dat", PATCH_FILE_DELETE));
     },
     PATCH_MOVE_ERROR, GAME_PATCH_COPY_MOVE_ERROR, "zz\\new\\last.dat"},
    {"TheCommitsOwnList",
     [](Game&, PatchFileInfoVec& r) {
       r.push_back(Renamed(Record(r, "gone.dat"), kCommitListName, PATCH_FILE_DELETE));
     },
     PATCH_PATH_ERROR, GAME_PATCH_COPY_DELETE_ERROR, kCommitListName},
};

class CopyPhaseTwice : public ::testing::TestWithParam<TwiceCase> {};

TEST_P(CopyPhaseTwice, IsRefusedAtTheSecondRecordBeforeAnyChange) {
  const TwiceCase& c = GetParam();
  Game g;
  PrepareStep(g);
  c.edit(g, g.built.content.packages[0].m_fileInfoVec);
  g.built.content.packages[0].m_nFileCount =
      static_cast<std::int32_t>(g.built.content.packages[0].m_fileInfoVec.size());
  patchkit::WritePatchInfoFile(g.payload / g.built.patchInfoFile, g.built.content,
                               patchkit::InfoForm::kScrambled);
  const auto before = Snapshot(g.game);
  testsupport::TestWindow window;
  EXPECT_EQ(g.Run(window.hwnd()), c.result);
  window.Flush();
  ASSERT_FALSE(window.PostedEvents().empty());
  EXPECT_EQ(window.PostedEvents().back(), (std::pair<std::uint32_t, std::string>{c.event, c.name}));
  EXPECT_EQ(Snapshot(g.game), before);
}

INSTANTIATE_TEST_SUITE_P(Records, CopyPhaseTwice, ::testing::ValuesIn(kTwice),
                         [](const auto& info) { return std::string(info.param.label); });

// A game-info record spelt ".\\GameInfo.ini" is the game's own: it moves in after every other
// file, so the version says new only when all are.
TEST(CopyPhaseTwice, TheGamesOwnGameInfoInAnotherSpellingIsCommittedLast) {
  Game g;
  PrepareStep(g);
  PatchFileInfoVec& records = g.built.content.packages[0].m_fileInfoVec;
  ASSERT_EQ(records.front().m_fileName, "GameInfo.ini");
  records.front().m_fileName = ".\\GameInfo.ini";
  g.Rewrite();
  std::vector<std::string> movedIn;
  g_renameFault = [&movedIn](const char*, const char* to) {
    if (!std::strstr(to, ".~tessel-") && !EndsWith(to, std::string("/") + kCommitListName))
      movedIn.push_back(to);
    return 0;
  };
  ASSERT_EQ(RunFaulted(g, nullptr), PATCH_OK);
  EXPECT_EQ(patchkit::CompareTrees(g.newTree, g.game), "");
  EXPECT_TRUE(OurFiles(g).empty());
  ASSERT_FALSE(movedIn.empty());
  EXPECT_TRUE(EndsWith(movedIn.back().c_str(), "/GameInfo.ini")) << movedIn.back();
}

// ---- Links are replaced and removed as links ----

TEST(CopyPhaseLinks, ALinkToAReadOnlyFileOutsideIsReplacedAndRemovedAsALink) {
  Game g;
  PrepareStep(g);
  const fs::path outside = g.dir / "outside";
  g.Put(outside / "a.dat", ReadFileBytes(g.oldTree / "data" / "a.dat"));
  g.Put(outside / "gone.dat", "gone");
  for (const char* name : {"a.dat", "gone.dat"}) fs::permissions(outside / name, fs::perms(0444));
  fs::remove(g.game / "data" / "a.dat");
  fs::create_symlink(outside / "a.dat", g.game / "data" / "a.dat");
  fs::remove(g.game / "gone.dat");
  fs::create_symlink(outside / "gone.dat", g.game / "gone.dat");
  const auto before = Snapshot(outside);

  ASSERT_EQ(g.Run(), PATCH_OK);
  EXPECT_EQ(Snapshot(outside), before);  // modes 0444 and bytes as they were
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(g.game / "data" / "a.dat")));
  EXPECT_EQ(ReadFileBytes(g.game / "data" / "a.dat"), ReadFileBytes(g.newTree / "data" / "a.dat"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(g.game / "gone.dat")));
  EXPECT_TRUE(OurFiles(g).empty());
}

// ---- Modes and owners ----

TEST(CopyPhaseModes, ReplacedFilesKeepModeAndOwnerNewFilesGetTheDefault) {
  Game g;
  PrepareStep(g);
  g.Put(g.newTree / "bin" / "tool", "a new tool");  // a new file where one exists already
  g.Put(g.newTree / "bin" / "fresh", "a new file");
  g.Build();
  g.Put(g.game / "bin" / "tool", "an older tool of the user");
  fs::permissions(g.game / "data" / "a.dat", fs::perms(0444));
  fs::permissions(g.game / "bin" / "tool", fs::perms(0700));
  const bool root = ::geteuid() == 0;
  // A foreign owner first: a change of owner clears the set-user bit.
  if (root) {
    ASSERT_EQ(::chown((g.game / "bin" / "game").c_str(), 1234, 2345), 0);
  }
  fs::permissions(g.game / "bin" / "game", fs::perms(04750));

  ASSERT_EQ(g.Run(), PATCH_OK);
  EXPECT_EQ(patchkit::CompareTrees(g.newTree, g.game), "");
  struct stat st {};
  ASSERT_EQ(::stat((g.game / "bin" / "game").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 04750u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
  }
  ASSERT_EQ(::stat((g.game / "bin" / "tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat((g.game / "data" / "a.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);  // read-only stays read-only
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const char* fresh : {"bin/fresh", "zz/new/last.dat"}) {
    ASSERT_EQ(::stat((g.game / fresh).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask) << fresh;
  }
}

// A work folder that an earlier hand left as a symbolic link is removed as a link: the run
// succeeds, and the folder the link pointed to keeps exactly what it held.
TEST(CopyPhaseLinks, AWorkFolderThatIsALinkLeavesItsTargetAlone) {
  Game g;
  PrepareStep(g);
  const fs::path outside = g.dir / "outside";
  g.Put(outside / "keep.dat", "kept");
  fs::create_directory_symlink(outside, g.dir / "TempUpdata");
  const auto before = Snapshot(outside);

  ASSERT_EQ(g.Run(), PATCH_OK);
  EXPECT_EQ(patchkit::CompareTrees(g.newTree, g.game), "");
  EXPECT_EQ(Snapshot(outside), before);
  EXPECT_FALSE(fs::exists(fs::symlink_status(g.dir / "TempUpdata")));
}

// A user who may not give files away (or a file system without owners) still gets the update:
// the replaced binary keeps its mode, and the owner change that is refused is left out.
TEST(CopyPhaseModes, AnOwnerThatCannotBeKeptDoesNotFailTheCopy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Game g;
  PrepareStep(g);
  fs::permissions(g.game / "data" / "a.dat", fs::perms(0644));
  ASSERT_EQ(::chown((g.game / "bin" / "game").c_str(), 4321, 4321), 0);
  fs::permissions(g.game / "bin" / "game", fs::perms(0755));
  fs::permissions(g.dir.path(), fs::perms::all);
  for (const auto& entry : fs::recursive_directory_iterator(g.dir.path())) {
    if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::all);
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(g.Run());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), PATCH_OK);
  EXPECT_EQ(patchkit::CompareTrees(g.newTree, g.game), "");
  struct stat st {};
  ASSERT_EQ(::stat((g.game / "bin" / "game").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(st.st_uid, 65534u);
}

// ---- Leftovers of interrupted runs ----

TEST(CopyPhaseLeftovers, NamesOfTheProjectsOwnAreRecognised) {
  const struct {
    const char* file;
    const char* entry;
    bool ours;
  } kCases[] = {
      {"a.dat", "a.dat.~tessel-3", true},
      {"a.dat", "A.DAT.~tessel-probe", true},
      {"a.dat", "a.dat.~tessel-3.~cp9_1", true},
      {"a.dat", "a.dat.~new", true},
      {"a.dat", "a.dat.~new12", true},
      {"a.dat", "a.dat.~new.~cp4711_2", true},
      {"a.dat", "a.dat.~new3.~cp1_20", true},
      {"a.dat", "a.dat.~newer", false},
      {"a.dat", "a.dat.~new.~cp", false},
      {"a.dat", "a.dat.~new.~cp1_", false},
      {"a.dat", "a.dat.~new.~cp1_2x", false},
      {"a.dat", "a.dat.bak", false},
      {"a.dat", "a.dat", false},
      {"a.dat", "b.dat.~tessel-1", false},
      {"a.dat", "a.dat.~cp1_2", false},
      {"a.dat", "xa.dat.~new", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(StagedFiles::IsLeftoverName(c.file, c.entry), c.ours) << c.file << " " << c.entry;
  }
}

TEST(CopyPhaseLeftovers, ARunRemovesOnlyItsOwnLeftoversBesideItsTargets) {
  Game g;
  PrepareStep(g);
  const std::vector<std::string> ours = {"data/a.dat.~tessel-3",
                                         "data/A.DAT.~tessel-probe",
                                         "data/a.dat.~new",
                                         "data/a.dat.~new2",
                                         "data/a.dat.~new.~cp77_1",
                                         "gone.dat.~tessel-4",
                                         "zz/new/last.dat.~tessel-5.~cp1_1"};
  const std::vector<std::string> theirs = {"data/a.dat.~newer", "data/a.dat.bak",
                                           "data/other.dat.~tessel-1", "bin/game.old"};
  for (const auto& name : ours) g.Put(g.game / name, "left behind");
  for (const auto& name : theirs) g.Put(g.game / name, "the user's");
  fs::permissions(g.game / ours[0], fs::perms(0444));
  fs::create_directories(g.game / "data" / "a.dat.~tessel-dir");

  ASSERT_EQ(g.Run(), PATCH_OK);
  for (const auto& name : ours) EXPECT_FALSE(fs::exists(g.game / name)) << name;
  for (const auto& name : theirs) EXPECT_EQ(ReadFileBytes(g.game / name), "the user's") << name;
  EXPECT_TRUE(fs::is_directory(g.game / "data" / "a.dat.~tessel-dir"));
  EXPECT_EQ(ReadFileBytes(g.game / "data" / "a.dat"), ReadFileBytes(g.newTree / "data" / "a.dat"));
}

// While a begun commit's list is there, the moved-aside files it names are the only copies of
// the old files: the clean-up beside the targets keeps everything.
TEST(CopyPhaseLeftovers, NothingIsRemovedWhileABegunCommitsListIsThere) {
  Game g;
  PrepareStep(g);
  const CommitList list = HalfWayList(g);
  ASSERT_TRUE(WriteCommitList(g.game.string(), list));
  const auto before = Snapshot(g.game);
  StagedFiles::RemoveLeftovers(
      g.game.string(), {(g.game / "gone.dat").string(), (g.game / "data" / "a.dat").string()});
  EXPECT_EQ(Snapshot(g.game), before);
}

}  // namespace
