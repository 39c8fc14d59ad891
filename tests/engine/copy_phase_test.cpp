// The copy phase as one transaction on a real file system: a run killed at any moment of it
// leaves every game file old or new (and "GameInfo.ini" new only when all are), a failure before
// the commit leaves the game folder exactly as it was, a full disk or an I/O error at each step
// gives that step's failure row, replaced files keep their modes, and only the project's own
// leftovers beside the step's targets are cleared.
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
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "PatchNotify.h"
#include "StagedFiles.h"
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

// A file name that the engine gives its staged and temporary files.
bool IsStagedName(const std::string& name) { return name.find(".~tessel-") != std::string::npos; }

// ---- Killed at any moment of the copy phase ----

// The child counts the file operations from the start of the copy phase on and kills itself
// (SIGKILL, as a user or the system would) right before operation number g_killAt.
long g_killAt = 0;
long g_ops = -1;  // -1: not counting yet
void Tick() {
  if (g_ops >= 0 && ++g_ops == g_killAt) ::raise(SIGKILL);
}
int CountedOpen(const char* path, int flags, mode_t mode) {
  Tick();
  return RealSystemCalls().open(path, flags, mode);
}
ssize_t CountedWrite(int fd, const void* buffer, size_t count) {
  Tick();
  return RealSystemCalls().write(fd, buffer, count);
}
int CountedRename(const char* from, const char* to) {
  Tick();
  return RealSystemCalls().rename(from, to);
}
int CountedUnlink(const char* path) {
  Tick();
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

// Runs the step in a child that dies before its copy-phase operation `killAt` (0: never).
// Returns the child's exit code, or -SIGKILL when it was killed; *ops gets the operations it
// counted when it was not killed (through a pipe).
int RunChild(Game& g, long killAt, long* ops) {
  int fds[2];
  if (::pipe(fds) != 0) return -1000;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::freopen("/dev/null", "w", stdout);
    g_killAt = killAt;
    Sys().open = &CountedOpen;
    Sys().write = &CountedWrite;
    Sys().rename = &CountedRename;
    Sys().unlink = &CountedUnlink;
    Sys().mkdir = &CountedMkdir;
    Sys().rmdir = &CountedRmdir;
    Sys().syncfs = &CountedSyncfs;
    HWND wnd = CreateMessageWindow([](HWND, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
      if (message == UM_PATCH_COPY_BEGIN) g_ops = 0;
      // The copy phase is over: stop counting, and keep the count (as -count - 2).
      if (message == UM_PATCH_PHASE_END && wParam == 1 && g_ops >= 0) g_ops = -g_ops - 2;
      return 0;
    });
    const int result = g.Run(wnd);
    const long counted = g_ops;
    if (::write(fds[1], &counted, sizeof counted) != sizeof counted) ::_exit(101);
    ::_exit(result);
  }
  ::close(fds[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  long counted = 0;
  if (ops != nullptr && ::read(fds[0], &counted, sizeof counted) == sizeof counted) *ops = counted;
  ::close(fds[0]);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

enum class State { kOld, kMixed, kNew };

// Checks that every game file is byte-exact its old or its new version (a missing file counts
// as the version that lacks it), that nothing but staged files is extra, and that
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

TEST(CopyPhaseKill, EveryKillLeavesOldOrNewFilesAndARunBeforeTheCommitCanBeRepeated) {
  Game g;
  // Changed files (deltas and whole), removed files, new files in old and new folders.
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

  // A run to the end counts the copy phase's file operations.
  long total = 0;
  ASSERT_EQ(RunChild(g, 0, &total), PATCH_OK);
  total = -total - 2;
  ASSERT_GT(total, 40);
  EXPECT_EQ(patchkit::CompareTrees(g.newTree, g.game), "");

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(total) + " operations");
  std::mt19937 random(seed);
  constexpr int kTrials = 30;
  int before = 0, during = 0, after = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    // Kill points spread over the whole phase (and one past it), each at a random spot of its
    // share.
    const long width = (total + 1) / kTrials + 1;
    const long killAt =
        1 + std::min(total, trial * (total + 1) / kTrials + static_cast<long>(random() % width));
    SCOPED_TRACE("killed before operation " + std::to_string(killAt));
    g.Reset();
    const int child = RunChild(g, killAt, nullptr);
    ASSERT_TRUE(child == -SIGKILL || child == PATCH_OK) << child;
    const State state = CheckOldOrNew(g);
    if (state == State::kMixed) {
      ++during;
      continue;
    }
    if (state == State::kNew) {
      ++after;
      continue;
    }
    ++before;
    // Nothing is replaced yet: the next run applies the whole step and leaves nothing behind.
    ASSERT_EQ(g.Run(), PATCH_OK);
    EXPECT_EQ(patchkit::CompareTrees(g.newTree, g.game), "");
    EXPECT_FALSE(fs::exists(g.dir / "TempUpdata"));
  }
  std::printf("kill trials: %d before the commit, %d during, %d after (%ld operations)\n", before,
              during, after, total);
  EXPECT_GT(before, 0);
  EXPECT_GT(during, 0);
}

// ---- Failures leave the game folder as it was, or the failing record's row ----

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

bool EndsWith(const char* path, const std::string& tail) {
  const std::size_t n = std::strlen(path);
  return n >= tail.size() && tail.compare(0, std::string::npos, path + n - tail.size()) == 0;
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
  bool untouched;    // the game folder is exactly as before; else the commit's row
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.label; }

const FaultCase kFaults[] = {
    {"LastRecordStagingRenameFails",
     [](const Game&) {
       g_renameFault = [](const char*, const char* to) {
         return std::strstr(to, "last.dat.~tessel-") ? EIO : 0;
       };
     },
     PATCH_MOVE_ERROR, GAME_PATCH_COPY_MOVE_ERROR, "zz\\new\\last.dat", true},
    {"StagingCopyToAnotherFileSystemHitsAFullDisk",
     [](const Game& g) {
       const std::string folder = (g.game / "data").string() + "/";
       g_fullFolder = folder;
       g_renameFault = [folder](const char* from, const char* to) {
         return std::strstr(to, folder.c_str()) && !std::strstr(from, folder.c_str()) ? EXDEV : 0;
       };
     },
     PATCH_MOVE_ERROR, GAME_PATCH_COPY_MOVE_ERROR, "data\\a.dat", true},
    {"FlushBeforeTheCommitFindsAFullDisk",
     [](const Game&) {
       g_syncfsFailAt = 1;
       g_syncfsError = ENOSPC;
     },
     PATCH_MOVE_ERROR, GAME_PATCH_COPY_MOVE_ERROR, "zz\\new\\last.dat", true},
    {"CommitRenameFails",
     [](const Game&) {
       g_renameFault = [](const char*, const char* to) {
         return EndsWith(to, "/data/a.dat") ? EIO : 0;
       };
     },
     PATCH_PATH_ERROR, GAME_PATCH_COPY_DELETE_ERROR, "data\\a.dat", false},
    {"CommitDeleteFails",
     [](const Game&) {
       g_unlinkFault = [](const char* path) { return EndsWith(path, "/gone.dat") ? EIO : 0; };
     },
     PATCH_PATH_ERROR, GAME_PATCH_COPY_DELETE_ERROR, "gone.dat", false},
    {"FlushAfterTheCommitFails",
     [](const Game&) {
       g_syncfsFailAt = 2;
       g_syncfsError = EIO;
     },
     PATCH_PATH_ERROR, GAME_PATCH_COPY_DELETE_ERROR, "GameInfo.ini", false},
};

class CopyPhaseFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CopyPhaseFault, ReportsItsRowAndKeepsTheGameFolder) {
  const FaultCase& c = GetParam();
  Game g;
  PrepareStep(g);
  const auto before = Snapshot(g.game);
  c.arm(g);
  testsupport::TestWindow window;
  int r = -1;
  {
    using platform::ScopedSystemCall;
    using platform::SystemCalls;
    ScopedSystemCall rename(&SystemCalls::rename, &FaultRename);
    ScopedSystemCall unlink(&SystemCalls::unlink, &FaultUnlink);
    ScopedSystemCall open(&SystemCalls::open, &FaultOpen);
    ScopedSystemCall write(&SystemCalls::write, &FaultWrite);
    ScopedSystemCall syncfs(&SystemCalls::syncfs, &FaultSyncfs);
    r = g.Run(window.hwnd());
  }
  g_renameFault = nullptr;
  g_unlinkFault = nullptr;
  g_fullFolder.clear();
  g_fullFiles.clear();
  g_syncfsFailAt = g_syncfsCalls = g_syncfsError = 0;
  window.Flush();

  EXPECT_EQ(r, c.result);
  ASSERT_FALSE(window.PostedEvents().empty());
  EXPECT_EQ(window.PostedEvents().back(), (std::pair<std::uint32_t, std::string>{c.event, c.name}));
  if (c.untouched) {
    EXPECT_EQ(Snapshot(g.game), before);
  } else {
    // Only records before the failing one changed, "GameInfo.ini" last of all.
    const State state = CheckOldOrNew(g);
    EXPECT_NE(state, State::kOld);
    for (const std::string& name : patchkit::ListTreeFiles(g.game)) {
      EXPECT_FALSE(IsStagedName(name)) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CopyPhaseFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.label); });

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

}  // namespace
