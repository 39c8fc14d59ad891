// One update at a time: two engine runs started together on one game folder, in two processes
// with small random gaps between their starts. The game always ends exactly old or exactly new
// (new whenever a run succeeded), and a run refused by the update lock fails in its work-folder
// step, names the running one in "Launch.log" and leaves everything to it. Also: a lock held by
// another thread of the process is refused like another process's, and the patcher's own lock
// on the same thread lets its engine run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "PatchNotify.h"
#include "UpdateLock.h"
#include "ZuPatchUser.h"
#include "patchkit/PatchBuilder.h"
#include "support/ScopedTempFolder.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"

namespace {

namespace fs = std::filesystem;
using patchkit::ReadFileBytes;

constexpr const char* kOld = "3.00.0000";
constexpr const char* kNew = "3.00.0001";

// An old and a new tree, the payload built between them (kept aside: a successful run deletes
// it), and a game folder that Reset() makes a fresh copy of the old tree.
struct Game {
  testsupport::ScratchDir dir{"updatelock"};
  testsupport::ScopedCurrentDir cwd{dir.path()};
  testsupport::ScopedTempFolder tmp{dir / "tmp"};
  fs::path oldTree = dir / "Old", newTree = dir / "New", game = dir / "Game",
           payload = dir / "AutoPatch", builtPayload = dir / "Built";
  patchkit::PatchBuildResult built;

  void Build() {
    patchkit::WriteGeneratedFile(oldTree / "data" / "a.dat", 300000, 1);
    patchkit::WriteGeneratedFile(oldTree / "b.txt", 20000, 2);
    patchkit::WriteGeneratedFile(oldTree / "old.bin", 5000, 3);
    patchkit::WriteChangedFile(oldTree / "data" / "a.dat", newTree / "data" / "a.dat", 4, 900);
    patchkit::WriteGeneratedFile(newTree / "b.txt", 20000, 5);
    for (int i = 0; i < 12; ++i) {
      patchkit::WriteGeneratedFile(newTree / "add" / ("n" + std::to_string(i)), 30000, 10 + i);
    }
    patchkit::WriteFileBytes(oldTree / "GameInfo.ini",
                             std::string("[Version]\r\nVersion=") + kOld + "\r\n");
    patchkit::WriteFileBytes(newTree / "GameInfo.ini",
                             std::string("[Version]\r\nVersion=") + kNew + "\r\n");
    patchkit::PatchBuildOptions options;
    options.versionOld = kOld;
    options.versionNew = kNew;
    std::string error;
    ASSERT_TRUE(patchkit::BuildPatchStep(oldTree, newTree, builtPayload, options, &built, &error))
        << error;
    Reset();
  }
  void Reset() {
    fs::remove_all(game);
    fs::copy(oldTree, game, fs::copy_options::recursive);
    fs::remove_all(payload);
    fs::copy(builtPayload, payload, fs::copy_options::recursive);
    fs::remove_all(dir / "TempUpdata");
    fs::remove(dir / "Launch.log");
  }
  int Run(HWND wnd = nullptr) {
    ZuPatchUser engine(wnd);
    engine.SetGameDir(game.string());
    engine.SetPatchFiles(built.patchInfoFile, payload.string());
    return engine.UpdatePatchFile();
  }
  std::string Log() const {
    return fs::exists(dir / "Launch.log") ? ReadFileBytes(dir / "Launch.log") : std::string();
  }
};

// The line a run refused by the lock writes, naming the holder.
bool NamesHolder(const std::string& log, pid_t holder) {
  return log.find(",Lock Dir Error ,") != std::string::npos &&
         log.find(",Pid=" + std::to_string(holder) + " ,") != std::string::npos;
}

// A child that waits for the start, sleeps `delayMicros` and runs the step; its exit status is
// the run's result.
pid_t StartRun(Game& g, const int (&start)[2], unsigned delayMicros) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    ::close(start[1]);
    char byte;
    while (::read(start[0], &byte, 1) < 0 && errno == EINTR) {
    }
    if (delayMicros > 0) ::usleep(delayMicros);
    ::_exit(g.Run());
  }
  return pid;
}

int ResultOf(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
}

TEST(UpdateLock, TwoRunsStartedTogetherLeaveTheGameOldOrNew) {
  Game g;
  g.Build();
  // A run to the end, alone, for reference.
  ASSERT_EQ(g.Run(), PATCH_OK);
  ASSERT_EQ(patchkit::CompareTrees(g.newTree, g.game), "");

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  constexpr int kTrials = 40;
  int firstWon = 0, secondWon = 0, refused = 0, afterTheOther = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    g.Reset();
    // Which one starts first, and how much later the other (0 to 4 ms; a run takes longer).
    const unsigned gap = static_cast<unsigned>(random() % 4000);
    const bool firstLeads = (random() & 1) != 0;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    const pid_t first = StartRun(g, start, firstLeads ? 0 : gap);
    const pid_t second = StartRun(g, start, firstLeads ? gap : 0);
    ::close(start[0]);
    ::close(start[1]);  // both start now
    const int a = ResultOf(first);
    const int b = ResultOf(second);
    SCOPED_TRACE("trial " + std::to_string(trial) + ": results " + std::to_string(a) + ", " +
                 std::to_string(b));

    const bool isNew = patchkit::CompareTrees(g.newTree, g.game).empty();
    const bool isOld = patchkit::CompareTrees(g.oldTree, g.game).empty();
    ASSERT_TRUE(isNew || isOld) << patchkit::CompareTrees(g.newTree, g.game);
    ASSERT_TRUE((a == PATCH_OK) != (b == PATCH_OK)) << "exactly one run applies the step";
    EXPECT_TRUE(isNew);
    EXPECT_FALSE(fs::exists(g.dir / "TempUpdata"));

    const std::string log = g.Log();
    const bool firstWins = a == PATCH_OK;
    const pid_t winner = firstWins ? first : second;
    (firstWins ? firstWon : secondWon)++;
    if (log.find(",Lock Dir Error ,") != std::string::npos) {
      ++refused;
      EXPECT_EQ(firstWins ? b : a, PATCH_PATH_ERROR);
      EXPECT_TRUE(NamesHolder(log, winner)) << log;
    } else {
      // Started once the other had finished: its patch-info file is gone with the payload.
      ++afterTheOther;
    }
  }
  std::printf(
      "race trials: %d; the first-forked run won %d, the second %d; the loser was refused by the "
      "lock %d times and came after the winner's end %d times\n",
      kTrials, firstWon, secondWon, refused, afterTheOther);
  EXPECT_GT(refused, 0);
}

TEST(UpdateLock, RefusedRunChangesNothingAndReportsTheWorkFolderFailure) {
  Game g;
  g.Build();
  // Another thread of this process holds the game (as another patcher would).
  platform::FolderLock held;
  std::thread([&] { held = LockUpdateFolders(g.game.string()); }).join();
  ASSERT_TRUE(held.locked());
  fs::create_directories(g.dir / "TempUpdata" / "Unzip");
  patchkit::WriteFileBytes(g.dir / "TempUpdata" / "Unzip" / "half.bin", "another run's file");

  testsupport::TestWindow window;
  EXPECT_EQ(g.Run(window.hwnd()), PATCH_PATH_ERROR);
  window.Flush();
  EXPECT_EQ(patchkit::CompareTrees(g.oldTree, g.game), "");
  EXPECT_EQ(ReadFileBytes(g.dir / "TempUpdata" / "Unzip" / "half.bin"), "another run's file");
  EXPECT_TRUE(fs::exists(g.payload / g.built.patchInfoFile));
  EXPECT_TRUE(NamesHolder(g.Log(), ::getpid())) << g.Log();
  // The reports of a work folder that cannot be made: its events, and result 2 once.
  const auto results = window.Sent(UM_UPDATE_RESULT);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].lParam, PATCH_PATH_ERROR);
  std::vector<std::uint32_t> events;
  for (const auto& [code, text] : window.PostedEvents()) events.push_back(code);
  EXPECT_EQ(events, (std::vector<std::uint32_t>{GAME_PATCH_START_UPDATE, GAME_PATCH_START_WORK_DIR,
                                                GAME_PATCH_CREATE_WORK_DIR,
                                                GAME_PATCH_CREATE_WORK_DIR_ERROR}));

  // Once it is let go, the step applies; the patcher's own lock on this thread does not stop it.
  held.Release();
  platform::FolderLock own = LockUpdateFolders(g.game.string());
  ASSERT_TRUE(own.locked());
  EXPECT_EQ(g.Run(), PATCH_OK);
  EXPECT_EQ(patchkit::CompareTrees(g.newTree, g.game), "");
  EXPECT_TRUE(own.locked());
  std::thread([&] { held = LockUpdateFolders(g.game.string()); }).join();
  EXPECT_EQ(held.status(), platform::FolderLock::Status::kHeld) << "the engine kept the outer lock";
}

}  // namespace
