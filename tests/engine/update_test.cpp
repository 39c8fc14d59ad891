// The update run: the messages of a successful run in their order, the percentages, and every
// failure point with its result, log line and event, driven by built steps, damaged payloads and
// injected system-call faults.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "PatchNotify.h"
#include "ZuPatchUser.h"
#include "platform/FaultInjection.h"
#include "patchkit/PatchBuilder.h"
#include "support/ScopedTempFolder.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"

namespace {

namespace fs = std::filesystem;
using patchkit::FileChange;
using patchkit::MemberForm;
using patchkit::PatchBuildOptions;
using patchkit::PatchBuildResult;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
using Events = std::vector<std::pair<std::uint32_t, std::string>>;

// The two versions every step is built between; Build() writes them into the options and overrides
// whatever a caller set, so a game-info file of any other version, such as "0.00.9999" in the
// failure rows, fails the check.
constexpr const char* kOld = "0.01.0000";
constexpr const char* kNew = "0.01.0001";
// The work folder as the engine names it in event texts, with a backslash; the folder itself is
// created relative to the current folder, which is the scratch folder.
constexpr const char* kWork = "TempUpdata\\";

// A scratch folder as the current folder (and as the temporary folder), an old and a new tree,
// the game folder as a copy of the old tree, and the payload built between the two trees.
struct Step {
  // Members are built in declaration order, so the scratch folder exists before the current folder
  // and the temporary folder are moved into it. They are destroyed in reverse, so both are undone
  // before the scratch folder goes. Relative names such as "TempUpdata" and "Launch.log" land
  // here, which is why Log() reads dir / "Launch.log".
  testsupport::ScratchDir dir{"update"};
  testsupport::ScopedCurrentDir cwd{dir.path()};
  testsupport::ScopedTempFolder tmp{dir / "tmp"};
  fs::path oldTree = dir / "Old";
  fs::path newTree = dir / "New";
  fs::path game = dir / "Game";
  // Build() writes the payload straight here. A successful run removes it, so each Step can be run
  // to success only once.
  fs::path payload = dir / "AutoPatch";
  // Filled by BuildPatchStep. Tests edit built.content and then call Rewrite(), because the engine
  // only reads the file on disk.
  PatchBuildResult built;

  // Both trees are created even when a test adds nothing to one of them. For example, the
  // percentage tests only call New() before SameGameInfo().
  Step() {
    fs::create_directories(oldTree);
    fs::create_directories(newTree);
  }
  // Names use forward slashes relative to the tree; Put() creates any missing parent folders
  // first.
  void Old(const std::string& name, const std::string& bytes) { Put(oldTree / name, bytes); }
  void New(const std::string& name, const std::string& bytes) { Put(newTree / name, bytes); }
  // The same game-info file (of the old version) in both trees, so it is no record of the step.
  void SameGameInfo() {
    // Both trees get the same old-version game-info file, so the builder finds no change in it.
    // Tests that use this also turn off writeGameInfo, and the file then yields no record.
    patchkit::WriteTreeGameInfo(oldTree, kOld);
    fs::copy_file(oldTree / "GameInfo.ini", newTree / "GameInfo.ini",
                  fs::copy_options::overwrite_existing);
  }
  static void Put(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    WriteFileBytes(file, bytes);
  }
  // The options are taken by value and only their versions are replaced. If the build fails, the
  // ASSERT returns from Build alone: the game copy is skipped, but the calling test goes on.
  void Build(PatchBuildOptions options = {}) {
    options.versionOld = kOld;
    options.versionNew = kNew;
    std::string error;
    ASSERT_TRUE(patchkit::BuildPatchStep(oldTree, newTree, payload, options, &built, &error))
        << error;
    // The game folder is removed first because a recursive fs::copy without overwrite options
    // reports an error on files that already exist.
    fs::remove_all(game);
    fs::copy(oldTree, game, fs::copy_options::recursive);
  }
  // Rewrites the patch-info file from built.content (after a test changed it).
  void Rewrite() {
    // It is written in the scrambled form, which is the form the engine parsed in the tests that
    // call this and still succeed.
    patchkit::WritePatchInfoFile(payload / built.patchInfoFile, built.content,
                                    patchkit::InfoForm::kScrambled);
  }
  // A fresh engine is made for every call. The window may be null, and the return value is the
  // run's result code, where 0 is PATCH_OK.
  int Run(HWND wnd) {
    ZuPatchUser engine(wnd);
    engine.SetGameDir(game.string());
    engine.SetPatchFiles(built.patchInfoFile, payload.string());
    return engine.UpdatePatchFile();
  }
  // Returns an empty string when no run has written a log yet.
  std::string Log() const {
    return fs::exists(dir / "Launch.log") ? ReadFileBytes(dir / "Launch.log") : "";
  }
  // The package path as the engine reports it, joined with a backslash onto the payload path. Rows
  // use it as an expected event text and log text.
  std::string Zip(std::size_t k) const { return payload.string() + "\\" + built.packageFiles[k]; }
};

// True when the log holds an error line of the run's source file ending in `text`.
bool HasErrorLine(const std::string& log, const std::string& text) {
  // Only lines tagged with the update source file count, and `text` must end the line, preceded by
  // " ,". For example, "...LINE=88 ,CP_USER_SUCCESS " matches "CP_USER_SUCCESS ". The size check
  // keeps the unsigned start offset from wrapping on short lines. getline drops the newline, so
  // trailing spaces in `text` matter.
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("]: FILE=ZuPatchUser_Update.cpp,LINE=") != std::string::npos &&
        line.size() >= text.size() + 2 &&
        line.compare(line.size() - text.size() - 2, std::string::npos, " ," + text) == 0) {
      return true;
    }
  }
  return false;
}

// One line per sent message: "4503 1 name", "4502 3/1/1/1", "4504 2/3", "4550 58 0".
std::string Describe(const testsupport::RecordedMessage& m) {
  std::ostringstream out;
  // The message id is printed in hex, then std::dec is restored so that wParam and the payload
  // print in decimal.
  out << std::hex << m.message << std::dec << ' ' << m.wParam << ' ';
  // Each message kind contributes the part of its payload that is stable between runs. The begin
  // message's pointer changes on every run, so only whether it is set is compared.
  switch (m.message) {
    case UM_UPDATE_TEXT:
      out << m.text;
      break;
    case UM_UPDATE_RANGE:
      out << m.counts.total << '/' << m.counts.newFiles << '/' << m.counts.updateFiles << '/'
          << m.counts.deleteFiles;
      break;
    case UM_UPDATE_PROGRESS:
      out << m.progress.done << '/' << m.progress.total;
      break;
    case UM_UPDATE_BEGIN:
      out << (m.lParam != 0 ? "engine" : "null");
      break;
    default:
      out << m.lParam;
  }
  return out.str();
}

// Collects every sent message in order, so that a whole run can be compared as a list of strings.
std::vector<std::string> SentLines(const testsupport::TestWindow& window) {
  std::vector<std::string> lines;
  for (const auto& m : window.Sent()) lines.push_back(Describe(m));
  return lines;
}

// The sent messages of a successful run over `packages` (kinds 1 to 3 only), in their order.
std::vector<std::string> ExpectedSuccess(const std::vector<PatchPackage>& packages) {
  // m_nKind indexes k directly, so every record must be of kind 0 to 3. k[1] to k[3] become the
  // new, update and delete counts of the range message.
  std::uint32_t n = static_cast<std::uint32_t>(packages.size()), total = 0, k[4] = {};
  for (const auto& p : packages) {
    for (const auto& f : p.m_fileInfoVec) {
      ++total;
      ++k[f.m_nKind];
    }
  }
  // Truncated percentage inside quarter q. Worked example, one package and one record: the package
  // gives (1+1)·100/4 = 50, phase 2 gives (1+2)·100/4 = 75, and phase 3 gives 100. With three
  // records, phase 2 gives 7·100/12 = 58, then 66 and 75.
  auto pct = [](std::uint32_t i, std::uint32_t count, std::uint32_t q) {
    return std::to_string(static_cast<unsigned>((i + q * count) * 100.0 / (4.0 * count)));
  };
  // The opening messages: begin with the engine, step 0, the range counts, and the package count
  // in wParam.
  std::vector<std::string> e = {"4500 0 engine", "4501 0 0",
                                "4502 0 " + std::to_string(total) + "/" + std::to_string(k[1]) +
                                    "/" + std::to_string(k[2]) + "/" + std::to_string(k[3]),
                                "4552 " + std::to_string(n) + " 0"};
  std::uint32_t i = 0;
  // Package phase: step i of n, the percentage in quarter 1, the package name, progress i/n, and a
  // 4555 with wParam 0.
  for (const auto& p : packages) {
    ++i;
    e.push_back("4551 " + std::to_string(i) + " " + std::to_string(n));
    e.push_back("4550 " + pct(i, n, 1) + " 0");
    e.push_back("4503 0 " + p.m_packageName);
    e.push_back("4504 0 " + std::to_string(i) + "/" + std::to_string(n));
    e.push_back("4555 0 0");
  }
  // Both file phases count i across all packages, restarting at 0 for each phase. Phase 2 sends
  // the percentage before the file name and one 4555 per package. Phase 3 sends the name first and
  // one 4555 per record.
  for (std::uint32_t phase : {2u, 3u}) {
    e.push_back(phase == 2 ? "4553 0 0" : "4554 0 0");
    i = 0;
    for (const auto& p : packages) {
      for (const auto& f : p.m_fileInfoVec) {
        ++i;
        e.push_back("4551 " + std::to_string(i) + " " + std::to_string(total));
        const std::string percent = "4550 " + pct(i, total, phase) + " 0";
        const std::string text = "4503 1 " + f.m_fileName;
        e.push_back(phase == 2 ? percent : text);
        e.push_back(phase == 2 ? text : percent);
        e.push_back("4504 0 " + std::to_string(i) + "/" + std::to_string(total));
        if (phase == 3) e.push_back("4555 0 0");
      }
      if (phase == 2) e.push_back("4555 0 0");
    }
  }
  // The run ends with a 4555 whose wParam is 1, followed by the result.
  e.push_back("4555 1 0");
  e.push_back("4505 0 0");
  return e;
}

// The percentage travels in wParam.
std::vector<unsigned> Percentages(const testsupport::TestWindow& window) {
  std::vector<unsigned> values;
  for (const auto& m : window.Sent(UM_PATCH_PERCENT))
    values.push_back(static_cast<unsigned>(m.wParam));
  return values;
}

// Every run sends exactly one result, equal to what it returns, and nothing after it.
void ExpectOneResult(const testsupport::TestWindow& window, int returned) {
  // ASSERT_FALSE returns from this helper only. The last sent message must be the result, and its
  // lParam must equal the returned code.
  const auto sent = window.Sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(window.Sent(UM_UPDATE_RESULT).size(), 1u);
  EXPECT_EQ(sent.back().message, UM_UPDATE_RESULT);
  EXPECT_EQ(sent.back().lParam, returned);
}

// ---- Successful runs ----

TEST(UpdateRun, SuccessfulRunSendsAndPostsInOrder) {
  Step s;
  s.Old("GameInfo.ini", "");
  s.Old("data/changed.bin", std::string(3000, 'a'));
  s.Old("gone.txt", "old");
  s.New("data/changed.bin", std::string(2000, 'a') + std::string(1500, 'b'));
  s.New("maps/new.map", "new map");
  PatchBuildOptions options;
  // Two packages, so the package loop and the per-package 4555 of phase 2 run more than once.
  options.packageCount = 2;
  s.Build(options);
  testsupport::TestWindow window;

  ASSERT_EQ(s.Run(window.hwnd()), 0);
  window.Flush();
  EXPECT_EQ(SentLines(window), ExpectedSuccess(s.built.content.packages));

  // The analysis posts an OK event only for records that are not deletions, naming their unzipped
  // path. The copy phase posts a start for every record, deletions included.
  Events expected = {{GAME_PATCH_START_UPDATE, ""},
                     {GAME_PATCH_START_WORK_DIR, kWork},
                     {GAME_PATCH_CREATE_WORK_DIR, kWork},
                     {GAME_PATCH_CREATE_WORK_DIR_OK, kWork},
                     {GAME_PATCH_DELETE_WORK_DIR_OK, kWork},
                     {GAME_PATCH_START_CHECK, kWork},
                     {GAME_PATCH_CHECK_OK, kOld},
                     {GAME_PATCH_START_UNZIP, "unzip start"},
                     {GAME_PATCH_UNZIP_OK, "unzip ok"},
                     {GAME_PATCH_START_UPDATE_ANALY_FILE, "GAME_PATCH_START_UPDATE_ANALY_FILE"}};
  for (const auto& p : s.built.content.packages) {
    for (const auto& f : p.m_fileInfoVec) {
      if (f.m_nKind != PATCH_FILE_DELETE) {
        expected.push_back({GAME_PATCH_ANALY_FILE_OK, "TempUpdata\\Unzip\\" + f.m_fileName});
      }
    }
  }
  for (const auto& p : s.built.content.packages) {
    for (const auto& f : p.m_fileInfoVec)
      expected.push_back({GAME_PATCH_START_COPY_FILE, f.m_fileName});
  }
  EXPECT_EQ(window.PostedEvents(), expected);

  const std::string log = s.Log();
  // `at` carries the previous match, so each step must appear after the one before it. A missing
  // step turns `at` into npos, and every later step then fails too.
  std::size_t at = 0;
  for (const char* step :
       {"]: Start UpdatePatchFile\n", "]: Start UpdatePatchFile22\n", "]: Start Unzip\n",
        "]: Start Update\n", "]: Start CopyFile_testUpdate\n"}) {
    at = log.find(step, at);
    EXPECT_NE(at, std::string::npos) << step;
  }
  EXPECT_TRUE(HasErrorLine(log, "CP_USER_SUCCESS ")) << log;
  EXPECT_EQ(patchkit::CompareTrees(s.newTree, s.game), "");
  // After success both the work folder and the payload are gone.
  EXPECT_FALSE(fs::exists(s.dir / "TempUpdata"));
  EXPECT_FALSE(fs::exists(s.payload));
}

TEST(UpdateRun, MutedStartEventChangesOnlyItsLogLine) {
  Step s;
  s.Old("GameInfo.ini", "");
  s.New("a.txt", "a");
  s.Build();
  testsupport::TestWindow window;
  ZuPatchUser engine(window.hwnd());
  engine.SetGameDir(s.game.string());
  engine.SetPatchFiles(s.built.patchInfoFile, s.payload.string());
  // The gate is set after the engine is made and before the run. With the start event gated off,
  // the log shows "33" instead of "22", and the first posted event becomes the work-folder start.
  eventGate[GAME_PATCH_START_UPDATE] = 0;
  ASSERT_EQ(engine.UpdatePatchFile(), 0);
  window.Flush();
  EXPECT_NE(s.Log().find("]: Start UpdatePatchFile33\n"), std::string::npos);
  EXPECT_EQ(s.Log().find("UpdatePatchFile22"), std::string::npos);
  EXPECT_EQ(window.PostedEvents().front().first, GAME_PATCH_START_WORK_DIR);
}

TEST(UpdateRun, NullWindowRunsTheSameWithoutNotifications) {
  Step s;
  s.Old("GameInfo.ini", "");
  s.Old("x/old.bin", std::string(5000, 'x'));
  s.New("x/old.bin", std::string(5000, 'y'));
  s.New("y/new.bin", "fresh");
  s.Build();
  // Without a window nothing is sent or posted, yet the game is still updated and the success line
  // is still logged.
  EXPECT_EQ(s.Run(nullptr), 0);
  EXPECT_EQ(patchkit::CompareTrees(s.newTree, s.game), "");
  EXPECT_TRUE(HasErrorLine(s.Log(), "CP_USER_SUCCESS "));
}

// ---- Percentages ----

TEST(UpdateRunPercent, OnePackageOneNewFileGives50_75_100) {
  Step s;
  s.New("a.txt", "a");
  // With the game-info file equal in both trees and writeGameInfo off, a.txt is the only record: 1
  // package gives 50, and 1 record gives 75 and then 100.
  s.SameGameInfo();
  PatchBuildOptions options;
  options.writeGameInfo = false;
  s.Build(options);
  testsupport::TestWindow window;
  ASSERT_EQ(s.Run(window.hwnd()), 0);
  EXPECT_EQ(Percentages(window), (std::vector<unsigned>{50, 75, 100}));
}

TEST(UpdateRunPercent, ThreeRecordsGive58_66_75And83_91_100) {
  Step s;
  // c.txt exists only in the old tree, so it becomes a delete record beside the two new files.
  // Three records give phase-2 values of 58, 66, 75 and phase-3 values of 83, 91, 100.
  s.Old("c.txt", "c");
  s.New("a.txt", "a");
  s.New("b.txt", "b");
  s.SameGameInfo();
  PatchBuildOptions options;
  options.writeGameInfo = false;
  s.Build(options);
  testsupport::TestWindow window;
  ASSERT_EQ(s.Run(window.hwnd()), 0);
  EXPECT_EQ(Percentages(window), (std::vector<unsigned>{50, 58, 66, 75, 83, 91, 100}));
}

TEST(UpdateRunPercent, HundredPackagesStartAt25) {
  Step s;
  // 100 files in 100 packages give 300 percentages: 100 per phase. The first is (1+100)·100/400 =
  // 25.25, which truncates to 25, and the hundredth is 200·100/400 = 50.
  for (int f = 0; f < 100; ++f) s.New("f" + std::to_string(f) + ".txt", std::to_string(f));
  s.SameGameInfo();
  PatchBuildOptions options;
  options.writeGameInfo = false;
  options.packageCount = 100;
  s.Build(options);
  testsupport::TestWindow window;
  ASSERT_EQ(s.Run(window.hwnd()), 0);
  const std::vector<unsigned> values = Percentages(window);
  ASSERT_EQ(values.size(), 300u);
  EXPECT_EQ(values[0], 25u);
  EXPECT_EQ(values[99], 50u);
  EXPECT_EQ(values.back(), 100u);
}

TEST(UpdateRunPercent, NoPackagesEndsWithPathErrorAtTheEnd) {
  Step s;
  s.Old("GameInfo.ini", "");
  s.Build();
  // Every package is dropped from the patch info, so the run sends a package count of 0, no steps,
  // percentages or texts, and still fails at the end with a path error.
  s.built.content.packages.clear();
  s.Rewrite();
  testsupport::TestWindow window;
  const int r = s.Run(window.hwnd());
  window.Flush();
  EXPECT_EQ(r, PATCH_PATH_ERROR);
  ExpectOneResult(window, r);
  const auto counts = window.Sent(UM_PATCH_PACKAGE_COUNT);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].wParam, 0u);
  EXPECT_TRUE(window.Sent(UM_PATCH_STEP).empty());
  EXPECT_TRUE(window.Sent(UM_PATCH_PERCENT).empty());
  EXPECT_TRUE(window.Sent(UM_UPDATE_TEXT).empty());
  EXPECT_TRUE(HasErrorLine(s.Log(), "Analysis Error,DeleteDir error  Path =TempUpdata\\"));
  // The end posts nothing: the last event is the start of the (empty) analysis.
  EXPECT_EQ(window.PostedEvents().back().first, GAME_PATCH_START_UPDATE_ANALY_FILE);
  // A failed run leaves its payload in place.
  EXPECT_TRUE(fs::exists(s.payload));
}

TEST(UpdateRunPercent, RecordsOfOtherKindsAdvanceButAreNotCounted) {
  Step s;
  s.New("a.txt", "a");
  s.SameGameInfo();
  PatchBuildOptions options;
  options.writeGameInfo = false;
  s.Build(options);
  // A record of kind 4 is added, and the package's file count is raised to match it.
  s.built.content.packages[0].m_fileInfoVec.push_back(
      patchkit::MakeFileRecord("odd.txt", 4, "X"));
  s.built.content.packages[0].m_nFileCount = 2;
  s.Rewrite();
  testsupport::TestWindow window;
  ASSERT_EQ(s.Run(window.hwnd()), 0);
  // The range total counts only kinds 1 to 3, so it stays 1. The odd record is still the second
  // step of each file phase: (2+2)·100/4 = 100 in phase 2 and (2+3)·100/4 = 125 in phase 3, after
  // a.txt's 75 and 100.
  EXPECT_EQ(window.Sent(UM_UPDATE_RANGE)[0].counts.total, 1u);
  EXPECT_EQ(Percentages(window), (std::vector<unsigned>{50, 75, 100, 100, 125}));
  EXPECT_EQ(window.Sent(UM_UPDATE_PROGRESS).back().progress.done, 2u);
  EXPECT_FALSE(fs::exists(s.game / "odd.txt"));
}

// ---- Failures ----

// Injected faults: the system calls fail for paths that contain `g_faultPath`.
std::string g_faultPath;
// A plain substring match, so a fault path ending in "/" matches only paths inside that folder and
// not the folder itself.
bool Hit(const char* path) { return std::strstr(path, g_faultPath.c_str()) != nullptr; }
int FailingMkdir(const char* path, mode_t mode) {
  // The comma expression sets errno to EACCES and returns -1, as a failing system call does.
  if (Hit(path)) return errno = EACCES, -1;
  return platform::RealSystemCalls().mkdir(path, mode);
}
int FailingUnlink(const char* path) {
  if (Hit(path)) return errno = EACCES, -1;
  return platform::RealSystemCalls().unlink(path);
}
int FailingCreate(const char* path, int flags, mode_t mode) {
  // Only opens that create are refused, so existing files below the fault path can still be read.
  if ((flags & O_CREAT) && Hit(path)) return errno = EACCES, -1;
  return platform::RealSystemCalls().open(path, flags, mode);
}
// Moves onto the fault path itself fail (copies may move onto names of their own first).
// Fails the first rename to the fault path only: the move back of a replaced file takes the
// same name.
bool g_renameFailed = false;
int FailingRename(const char* from, const char* to) {
  // This compares exactly with the target. std::exchange sets the flag and returns its old value,
  // so only the first such rename fails until the test clears the flag.
  if (g_faultPath == to && !std::exchange(g_renameFailed, true)) return errno = EACCES, -1;
  return platform::RealSystemCalls().rename(from, to);
}
// The fault path lies on a file system of its own: moves into it from elsewhere must copy.
int CrossDeviceRename(const char* from, const char* to) {
  // EXDEV is returned only for moves from outside into the fault path, so renames within it still
  // succeed.
  if (Hit(to) && !Hit(from)) return errno = EXDEV, -1;
  return platform::RealSystemCalls().rename(from, to);
}
// Writes into files opened below the fault path fail as on a full disk.
std::vector<int> g_fullFiles;
int TrackingOpen(const char* path, int flags, mode_t mode) {
  const int fd = platform::RealSystemCalls().open(path, flags, mode);
  // Only descriptors of files created below the fault path are recorded; those are the ones
  // FullDiskWrite refuses.
  if (fd >= 0 && (flags & O_CREAT) && Hit(path)) g_fullFiles.push_back(fd);
  return fd;
}
ssize_t FullDiskWrite(int fd, const void* buffer, size_t count) {
  for (int full : g_fullFiles) {
    if (full == fd) return errno = ENOSPC, -1;
  }
  return platform::RealSystemCalls().write(fd, buffer, count);
}
// A closed descriptor's number is reused by later files (the launch log among them).
int TrackingClose(int fd) {
  // The descriptor is dropped from the set before the real close, so a later file that gets the
  // same number is not refused.
  std::erase(g_fullFiles, fd);
  return platform::RealSystemCalls().close(fd);
}

// Selects which system calls the failure test replaces; kNone keeps every real call.
enum class Fault { kNone, kMkdir, kNotDeletable, kFullDisk, kNoMove };

struct FailureCase {
  const char* label;
  Fault fault;
  std::function<void(Step&)> prepare;  // after the build
  int result;
  // When this is 0, the last posted event is not checked, but the test still requires at least one
  // event.
  std::uint32_t event;         // the last posted event; 0: none of the run's own
  std::string (*text)(Step&);  // its text
  std::string (*line)(Step&);  // the error line's text after "LINE=%d ,"; null: none checked
  bool installedKept = false;  // keep\\changed.dat must still hold its old bytes
  // This is checked through the sent-message hook: it must match whether the line was already in
  // the log when the result was sent.
  bool lineBeforeResult = false;  // the error line is written before the result is sent
};

// One changed file, one deleted file and one new file two folders deep. Delta is turned off, so
// the changed file ships whole rather than as a delta.
void PrepareCommonStep(Step& s) {
  s.Old("GameInfo.ini", "");
  s.Old("keep/changed.dat", std::string(4000, 'k'));
  s.Old("gone.dat", "gone");
  s.New("keep/changed.dat", std::string(4000, 'K'));
  s.New("sub/deep/new.dat", "new");
  PatchBuildOptions options;
  options.form = [](const std::string&, FileChange) {
    MemberForm form;
    form.delta = false;
    return form;
  };
  s.Build(options);
}

// Lets gtest print a row by its label in failure output.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.label; }

class UpdateRunFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UpdateRunFailure, ReportsInTheOrderOfItsFailurePoint) {
  const FailureCase& c = GetParam();
  Step s;
  PrepareCommonStep(s);
  c.prepare(s);
  testsupport::TestWindow window;
  bool lineAtResult = false;
  // At the moment the result is sent, this records whether the error line is already in the log.
  // That separates rows that log before reporting from rows that log after.
  window.OnSent([&](const testsupport::RecordedMessage& m) {
    if (m.message == UM_UPDATE_RESULT && c.line != nullptr) {
      lineAtResult = HasErrorLine(s.Log(), c.line(s));
    }
  });
  int r = -1;
  {
    using platform::RealSystemCalls;
    using platform::SystemCalls;
    // Each replacement lasts until the inner braces close, so the checks below read the log and
    // files through the real calls. kFullDisk swaps open, write and close, and also makes moves
    // cross-device so that they must copy and write.
    platform::ScopedSystemCall mkdir(
        &SystemCalls::mkdir, c.fault == Fault::kMkdir ? &FailingMkdir : RealSystemCalls().mkdir);
    platform::ScopedSystemCall open(&SystemCalls::open,
                                    c.fault == Fault::kNotDeletable ? &FailingCreate
                                    : c.fault == Fault::kFullDisk   ? &TrackingOpen
                                                                    : RealSystemCalls().open);
    platform::ScopedSystemCall unlink(&SystemCalls::unlink, c.fault == Fault::kNotDeletable
                                                                ? &FailingUnlink
                                                                : RealSystemCalls().unlink);
    platform::ScopedSystemCall write(&SystemCalls::write, c.fault == Fault::kFullDisk
                                                              ? &FullDiskWrite
                                                              : RealSystemCalls().write);
    platform::ScopedSystemCall close(&SystemCalls::close, c.fault == Fault::kFullDisk
                                                              ? &TrackingClose
                                                              : RealSystemCalls().close);
    platform::ScopedSystemCall rename(&SystemCalls::rename,
                                      c.fault == Fault::kNoMove     ? &FailingRename
                                      : c.fault == Fault::kFullDisk ? &CrossDeviceRename
                                                                    : RealSystemCalls().rename);
    r = s.Run(window.hwnd());
  }
  // The prepare step set these globals, so they are cleared before the checks and before the next
  // row.
  g_faultPath.clear();
  g_renameFailed = false;
  g_fullFiles.clear();
  window.Flush();
  EXPECT_EQ(r, c.result);
  ExpectOneResult(window, r);
  const Events posted = window.PostedEvents();
  ASSERT_FALSE(posted.empty());
  if (c.event != 0) {
    EXPECT_EQ(posted.back(), (std::pair<std::uint32_t, std::string>{c.event, c.text(s)}));
  }
  if (c.line != nullptr) {
    EXPECT_TRUE(HasErrorLine(s.Log(), c.line(s))) << s.Log();
    EXPECT_EQ(lineAtResult, c.lineBeforeResult);
  }
  if (c.installedKept) {
    EXPECT_EQ(ReadFileBytes(s.game / "keep" / "changed.dat"), std::string(4000, 'k'));
  }
  // Nothing half-written is left beside any game file.
  for (const std::string& name : patchkit::ListTreeFiles(s.game)) {
    // ".~" in a game file name marks a leftover half-written file beside its target.
    EXPECT_EQ(name.find(".~"), std::string::npos) << name;
  }
  EXPECT_TRUE(fs::exists(s.payload));  // a failed run keeps its payload
}

// The fields in order are label, fault, prepare, result, event, event text, log text,
// installedKept and lineBeforeResult. Only the first row logs its error before sending the result.
const FailureCase kFailures[] = {
    {"WorkFolderNotCreatable", Fault::kMkdir, [](Step&) { g_faultPath = "TempUpdata"; },
     PATCH_PATH_ERROR, GAME_PATCH_CREATE_WORK_DIR_ERROR, [](Step&) { return std::string(kWork); },
     [](Step&) {
       // The trailing spaces are part of the logged text and must match.
       return std::string("Create File Dir Error ,FileDir=TempUpdata\\ open error   ");
     },
     false, true},
    {"WorkFolderNotDeletable", Fault::kNone,
     [](Step& s) {
       // The work folder is left with a file of restricted permissions, and the row expects the
       // run to stop at clearing the folder.
       Step::Put(s.dir / "TempUpdata" / "left.txt", "from an earlier run");
       fs::permissions(s.dir / "TempUpdata" / "left.txt",
                       fs::perms::owner_read | fs::perms::group_read);
     },
     PATCH_PATH_ERROR, GAME_PATCH_DELETE_WORK_DIR_ERROR, [](Step&) { return std::string(kWork); },
     [](Step&) { return std::string("Delete Dir ,Dir=TempUpdata\\ open error   "); }},
    {"CheckFailsVersion", Fault::kNone,
     [](Step& s) { patchkit::WriteTreeGameInfo(s.game, "0.00.9999"); }, PATCH_VERSION_MISMATCH,
     GAME_PATCH_GAME_VERSION_ERROR, [](Step&) { return std::string("0.00.9999"); }, nullptr},
    {"CheckFailsNoGameInfo", Fault::kNone, [](Step& s) { fs::remove(s.game / "GameInfo.ini"); },
     PATCH_GAME_LIST_ERROR, GAME_PATCH_GAME_VERSION_ERROR,
     [](Step& s) { return s.game.string() + "\\GameInfo.ini"; }, nullptr},
    {"UnzipFolderNotCreatable", Fault::kMkdir, [](Step&) { g_faultPath = "TempUpdata/Unzip"; },
     PATCH_PATH_ERROR, GAME_PATCH_UNZIP_DIR_ERROR, [](Step& s) { return s.Zip(0); },
     [](Step&) {
       // The work folder itself does not contain "TempUpdata/Unzip", so it is created, and only
       // the unzip folder fails.
       return std::string("Unzip Error, CreateFileDir Error  Path =TempUpdata\\Unzip\\");
     }},
    {"PackageNotAZip", Fault::kNone,
     [](Step& s) {
       WriteFileBytes(s.payload / s.built.packageFiles[0], "this is not a zip archive");
       // The package's digest is rewritten to match the bad bytes, so the package passes its check
       // and the run fails at unzip instead.
       s.built.content.packages[0].m_md5Package =
           patchkit::FileMd5(s.payload / s.built.packageFiles[0]);
       s.Rewrite();
     },
     PATCH_UNZIP_ERROR, GAME_PATCH_UNZIP_ERROR, [](Step& s) { return s.Zip(0); },
     [](Step& s) { return "Unzip Error, UnComPress Error  Path =" + s.Zip(0); }},
    {"AnalysisDigestMismatch", Fault::kNone,
     [](Step& s) {
       // Each new-file record gets an expected digest that its content does not have, so the
       // analysis fails on sub\deep\new.dat.
       for (auto& f : s.built.content.packages[0].m_fileInfoVec) {
         if (f.m_nKind == PATCH_FILE_NEW) f.m_md5Check = "00000000000000000000000000000000";
       }
       s.Rewrite();
     },
     PATCH_PARSE_ERROR, GAME_PATCH_ANALY_FILE_ERROR,
     [](Step&) { return std::string("TempUpdata\\Unzip\\sub\\deep\\new.dat"); }, nullptr},
    {"DeletedFileAlreadyAbsent", Fault::kNone, [](Step& s) { fs::remove(s.game / "gone.dat"); },
     PATCH_PATH_ERROR, GAME_PATCH_COPY_DELETE_ERROR, [](Step&) { return std::string("gone.dat"); },
     [](Step& s) {
       // gone.dat is removed beforehand, so its delete record has nothing to delete.
       return "Analysis Error,DeleteFile error  Path =" + s.game.string() + "\\gone.dat";
     }},
    {"ChangedFileMissingInGame", Fault::kNone,
     [](Step& s) { fs::remove(s.game / "keep" / "changed.dat"); }, PATCH_PATH_ERROR,
     GAME_PATCH_COPY_DELETE_ERROR, [](Step&) { return std::string("keep\\changed.dat"); },
     [](Step& s) {
       return "Analysis Error,DeleteFile error  Path =" + s.game.string() + "\\keep\\changed.dat";
     }},
    {"NewFileFolderBlockedByAFile", Fault::kNone,
     [](Step& s) { WriteFileBytes(s.game / "sub", "a file where a folder should be"); },
     PATCH_PATH_ERROR, GAME_PATCH_COPY_DIR_ERROR,
     [](Step&) { return std::string("sub\\deep\\new.dat"); },
     [](Step& s) {
       // The file named "sub" sits where the new file's folder must be created.
       return "Analysis Error,CreateFileDir error  Path =" + s.game.string() +
              "\\sub\\deep\\new.dat";
     }},
    {"ChangedFileNotDeletable", Fault::kNotDeletable,
     [](Step& s) { g_faultPath = (s.game / "keep").string() + "/"; }, PATCH_PATH_ERROR,
     GAME_PATCH_COPY_DELETE_ERROR, [](Step&) { return std::string("keep\\changed.dat"); },
     [](Step& s) {
       // The trailing "/" in the fault path limits the failures to files inside keep. The
       // installed file keeps its old bytes.
       return "Analysis Error,DeleteFile error  Path =" + s.game.string() + "\\keep\\changed.dat";
     },
     true},
    {"ChangedFileCopyFails", Fault::kFullDisk,
     [](Step& s) { g_faultPath = (s.game / "keep").string() + "/"; }, PATCH_MOVE_ERROR,
     GAME_PATCH_COPY_MOVE_ERROR, [](Step&) { return std::string("keep\\changed.dat"); },
     [](Step&) {
       // Writes to files created in keep fail, and moves into keep must copy, so the copy of the
       // finished file fails on its first write.
       return std::string(
           "Analysis Error,MoveFile error  Path =TempUpdata\\Unzip\\keep\\changed.dat");
     },
     true},
    // The finished file cannot be moved over the installed one: it stays as it was.
    {"ChangedFileMoveFails", Fault::kNoMove,
     [](Step& s) { g_faultPath = (s.game / "keep" / "changed.dat").string(); }, PATCH_PATH_ERROR,
     GAME_PATCH_COPY_DELETE_ERROR, [](Step&) { return std::string("keep\\changed.dat"); },
     [](Step& s) {
       // Only the first rename onto changed.dat fails, so the later move back of the replaced file
       // still succeeds.
       return "Analysis Error,DeleteFile error  Path =" + s.game.string() + "\\keep\\changed.dat";
     },
     true},
    {"NewFileMoveFails", Fault::kNoMove,
     [](Step& s) { g_faultPath = (s.game / "sub" / "deep" / "new.dat").string(); }, PATCH_MOVE_ERROR,
     GAME_PATCH_COPY_MOVE_ERROR, [](Step&) { return std::string("sub\\deep\\new.dat"); },
     [](Step&) {
       // The move into the game starts from the Strip folder, and that source path is what the log
       // names.
       return std::string(
           "Analysis Error,MoveFile error  Path =TempUpdata\\Strip\\sub\\deep\\new.dat");
     }},
    {"NewFileCopyFails", Fault::kFullDisk,
     [](Step& s) { g_faultPath = (s.game / "sub").string() + "/"; }, PATCH_MOVE_ERROR,
     GAME_PATCH_COPY_MOVE_ERROR, [](Step&) { return std::string("sub\\deep\\new.dat"); },
     [](Step&) {
       // Moves into sub are cross-device, so they copy, and the copy's writes fail.
       return std::string(
           "Analysis Error,MoveFile error  Path =TempUpdata\\Strip\\sub\\deep\\new.dat");
     }},
};

// A package that vanishes between the check and its unzip: a window on the engine's own thread
// removes it when the counts arrive, and collects the posted events afterwards.
TEST(UpdateRunFailureRow, PackageMissingAtUnzip) {
  Step s;
  PrepareCommonStep(s);
  int results = 0;
  // This window procedure runs on the engine's thread when messages are sent. The range message
  // arrives after the check and before any unzip, so the package disappears in between.
  HWND wnd = CreateMessageWindow([&](HWND, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
    if (message == UM_UPDATE_RANGE) fs::remove(s.payload / s.built.packageFiles[0]);
    if (message == UM_UPDATE_RESULT) {
      ++results;
      EXPECT_EQ(lParam, PATCH_PATH_ERROR);
    }
    return 0;
  });
  EXPECT_EQ(s.Run(wnd), PATCH_PATH_ERROR);
  EXPECT_EQ(results, 1);
  Events posted;
  MSG msg;
  // Posted reports carry the code in wParam and a text pointer in lParam. Each text is copied and
  // then released once.
  while (PeekMessageA(&msg, wnd, 0, 0, PM_REMOVE)) {
    if (msg.message != UM_UPDATE_REPORT) continue;
    posted.emplace_back(static_cast<std::uint32_t>(msg.wParam),
                        reinterpret_cast<const char*>(msg.lParam));
    ReleaseEventText(msg.lParam);
  }
  DestroyWindow(wnd);
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back(),
            (std::pair<std::uint32_t, std::string>{GAME_PATCH_UNZIP_PACKAGE_MISSING, s.Zip(0)}));
  // The expected log text is matched byte for byte, including its spelling.
  EXPECT_TRUE(HasErrorLine(s.Log(), "Unzip Error Packahe not find  Package =" + s.Zip(0)));
}

TEST(UpdateRunFailureRow, NextRunClearsTheWorkFolderOfAFailedRun) {
  Step s;
  PrepareCommonStep(s);
  fs::remove(s.game / "gone.dat");
  // This first run stops in the copy phase and leaves the unzip folder behind. The failed run also
  // keeps the payload, so the second run can use it.
  ASSERT_EQ(s.Run(nullptr), PATCH_PATH_ERROR);  // fails in the copy phase
  ASSERT_TRUE(fs::exists(s.dir / "TempUpdata" / "Unzip"));
  Step::Put(s.dir / "TempUpdata" / "stale.txt", "left behind");
  fs::remove_all(s.game);
  // The game is restored to the old tree because the failed run may have changed part of it.
  fs::copy(s.oldTree, s.game, fs::copy_options::recursive);

  ASSERT_EQ(s.Run(nullptr), PATCH_OK);
  EXPECT_EQ(patchkit::CompareTrees(s.newTree, s.game), "");
  EXPECT_FALSE(fs::exists(s.dir / "TempUpdata"));
}

// A write that fails (disk full, I/O error) ends the run in the phase that wrote, with that
// phase's own row, and the game folder as it was.
int g_writeError = ENOSPC;
bool g_refusedAWrite = false;
ssize_t FailingWrite(int fd, const void* buffer, size_t count) {
  for (int full : g_fullFiles) {
    if (full == fd) {
      // Records that the fault really hit a file, so the expected failure cannot come from some
      // other cause.
      g_refusedAWrite = true;
      return errno = g_writeError, -1;
    }
  }
  return platform::RealSystemCalls().write(fd, buffer, count);
}

TEST(UpdateRunFullDisk, EachPhaseFailsWithItsOwnRow) {
  struct Case {
    const char* label;
    MemberForm form;        // of the new and the changed file
    const char* faultPath;  // files created below it cannot be written
    bool fromAnalysis;      // the fault holds from the analysis phase on
    int error;
    int result;
    std::uint32_t event;
    std::string text;  // "<zip>" stands for the first package
    std::string line;  // in the log
  };
  // The two member forms are LZMA-packed or copy-tagged, each without delta. MemberForm{} is used
  // for the unzip and delta cases.
  MemberForm packed;
  packed.lzma = true;
  packed.delta = false;
  MemberForm tagged;
  tagged.copyTag = true;
  tagged.delta = false;
  const Case cases[] = {
      {"unzip", MemberForm{}, "TempUpdata/Unzip/", false, ENOSPC, PATCH_UNZIP_ERROR,
       GAME_PATCH_UNZIP_ERROR, "<zip>", "Unzip Error, UnComPress Error  Path =<zip>"},
      {"LZMA unpack", packed, "TempUpdata/Unpack/", true, EIO, PATCH_PARSE_ERROR,
       GAME_PATCH_ANALY_UNLZMA_ERROR, "TempUpdata\\Unzip\\sub\\deep\\new.dat",
       "Analysis Error, DoUnLzma error  Path =sub\\deep\\new.dat"},
      {"tag strip", tagged, "TempUpdata/Strip/sub/", true, ENOSPC, PATCH_PARSE_ERROR,
       GAME_PATCH_ANALY_FILE_ERROR, "TempUpdata\\Unzip\\sub\\deep\\new.dat",
       "Analysis Error, DoAnalysisFile error  Path =TempUpdata\\Unzip\\sub\\deep\\new.dat"},
      {"delta", MemberForm{}, "TempUpdata/Unzip/keep/", true, ENOSPC, PATCH_PARSE_ERROR,
       GAME_PATCH_ANALY_FILE_ERROR, "TempUpdata\\Unzip\\keep\\changed.dat",
       "CPT_XDELTA Error, mate md5 error SrcDir ="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Step s;
    std::string oldBytes(300000, 'o'), newBytes;
    // Every seventh byte is set to i/7 (truncated to char), so the data is not one repeated byte.
    // The new version differs by 64 bytes at offset 1000.
    for (std::size_t i = 0; i < oldBytes.size(); i += 7) oldBytes[i] = static_cast<char>(i / 7);
    newBytes = oldBytes;
    newBytes.replace(1000, 64, std::string(64, 'N'));
    s.Old("GameInfo.ini", "");
    s.Old("keep/changed.dat", oldBytes);
    s.New("keep/changed.dat", newBytes);
    s.New("sub/deep/new.dat", newBytes + "new");
    PatchBuildOptions options;
    options.form = [&c](const std::string&, FileChange) { return c.form; };
    s.Build(options);
    const std::string zip = s.Zip(0);
    // Replaces "<zip>" with the package path. Any text after the marker is dropped, which is
    // enough because the marker only ever ends a string.
    auto expand = [&zip](const std::string& text) {
      const std::size_t at = text.find("<zip>");
      return at == std::string::npos ? text : text.substr(0, at) + zip;
    };

    testsupport::TestWindow window;
    // For analysis cases, the fault path starts as a string that no file path contains, so the
    // unzip writes succeed. The hook below switches to the real fault path when the analysis
    // begins.
    g_faultPath = c.fromAnalysis ? std::string("\x01 not yet") : std::string(c.faultPath);
    g_writeError = c.error;
    window.OnSent([&c](const testsupport::RecordedMessage& m) {
      if (m.message == UM_PATCH_ANALYSIS_BEGIN) g_faultPath = c.faultPath;
    });
    int r = -1;
    {
      using platform::SystemCalls;
      // Closed descriptors leave the full set: their numbers come back for other files.
      platform::ScopedSystemCall open(&SystemCalls::open, &TrackingOpen);
      platform::ScopedSystemCall write(&SystemCalls::write, &FailingWrite);
      platform::ScopedSystemCall close(&SystemCalls::close, &TrackingClose);
      g_refusedAWrite = false;
      r = s.Run(window.hwnd());
    }
    // Captured before the globals are cleared for the next case.
    const bool hitAFile = g_refusedAWrite;
    g_faultPath.clear();
    g_fullFiles.clear();
    window.Flush();
    EXPECT_TRUE(hitAFile);
    EXPECT_EQ(r, c.result);
    ExpectOneResult(window, r);
    const Events posted = window.PostedEvents();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back(), (std::pair<std::uint32_t, std::string>{c.event, expand(c.text)}));
    EXPECT_NE(s.Log().find(expand(c.line)), std::string::npos) << s.Log();
    // Whatever phase fails, the game folder must still equal the old tree.
    EXPECT_EQ(patchkit::CompareTrees(s.oldTree, s.game), "");
  }
}

// Members of every form, unwrapped as they need: each record logs its analysis steps once, a
// member too short for the LZMA check logs its short read, and the game ends up as the new tree.
TEST(UpdateRunAnalysis, EachMemberLogsItsStepsOnce) {
  Step s;
  std::string oldBytes(200000, 'o');
  // Every fifth byte is varied. The new version differs by 40 bytes at offset 700, so the changed
  // file suits a delta.
  for (std::size_t i = 0; i < oldBytes.size(); i += 5) oldBytes[i] = static_cast<char>(i / 5);
  std::string newBytes = oldBytes;
  newBytes.replace(700, 40, std::string(40, 'N'));
  s.Old("GameInfo.ini", "");
  s.Old("keep/changed.dat", oldBytes);
  s.New("keep/changed.dat", newBytes);
  s.New("tiny.dat", "tiny");
  s.New("plain.dat", newBytes + "plain");
  s.New("packed.dat", newBytes + "packed");
  s.New("tagged.dat", newBytes + "tagged");
  PatchBuildOptions options;
  options.form = [](const std::string& name, FileChange) {
    MemberForm form;
    // One member is LZMA-packed and one is copy-tagged; the rest keep the default form.
    form.lzma = name == "packed.dat";
    form.copyTag = name == "tagged.dat";
    return form;
  };
  s.Build(options);
  ASSERT_EQ(s.Run(nullptr), PATCH_OK);
  EXPECT_EQ(patchkit::CompareTrees(s.newTree, s.game), "");

  const std::string log = s.Log();
  auto count = [&log](const std::string& line) {
    int n = 0;
    // Searching again from at+1 counts every occurrence, including ones that overlap.
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
      ++n;
    }
    return n;
  };
  const int records = 6;  // four new files, "keep\\changed.dat" and "GameInfo.ini"
  EXPECT_EQ(count("]: Start CheckIsLzma\n"), records);
  // Only packed.dat is LZMA-packed, so only it is unpacked.
  EXPECT_EQ(count("]: Start DoUnLzma\n"), 1);
  EXPECT_EQ(count("]: Start DoAnalysisFile\n"), records);
  EXPECT_EQ(count("]: start m_bUserXdel\n"), 2);  // the changed files come as deltas
  // "tiny" is too short for the LZMA check, which logs a short read for that record only, and the
  // run still succeeds.
  EXPECT_EQ(count(",Analysis Error, file read error  Path =TempUpdata\\Unzip\\tiny.dat\n"), 1);
}

TEST(UpdateRunCopy, ReadOnlyTargetsAreReplaced) {
  Step s;
  PrepareCommonStep(s);
  // A new file whose name is already taken, and a changed file, both read-only in the game.
  Step::Put(s.game / "sub" / "deep" / "new.dat", "older copy");
  for (const fs::path& file :
       {s.game / "sub" / "deep" / "new.dat", s.game / "keep" / "changed.dat"}) {
    // Both targets are read-only. The run must still replace them and finish with the new tree.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  ASSERT_EQ(s.Run(nullptr), PATCH_OK);
  EXPECT_EQ(patchkit::CompareTrees(s.newTree, s.game), "");
}

TEST(UpdateRunCopy, NamesOutsideTheGameFolderAreRefused) {
  Step s;
  PrepareCommonStep(s);
  Step::Put(s.dir / "outside.dat", "not the game's");
  // A delete record naming a file one level above the game folder is placed first, and the
  // package's file count is raised to match.
  s.built.content.packages[0].m_fileInfoVec.insert(
      s.built.content.packages[0].m_fileInfoVec.begin(),
      patchkit::MakeFileRecord("..\\outside.dat", PATCH_FILE_DELETE, "X"));
  ++s.built.content.packages[0].m_nFileCount;
  s.Rewrite();
  testsupport::TestWindow window;
  EXPECT_EQ(s.Run(window.hwnd()), PATCH_PATH_ERROR);
  window.Flush();
  EXPECT_EQ(window.PostedEvents().back(), (std::pair<std::uint32_t, std::string>{
                                              GAME_PATCH_COPY_DELETE_ERROR, "..\\outside.dat"}));
  // The refused record leaves the outside file untouched.
  EXPECT_EQ(ReadFileBytes(s.dir / "outside.dat"), "not the game's");
}

// Each row is named by its label, so labels must stay valid gtest names made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, UpdateRunFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
