// File rotation: the setters, the size check's skip count, the search for a free numbered name,
// day and hour rotation driven by the test clock, and lines counted across rotated files.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../log/src/LogHandle.h"
#include "support/ScratchDir.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// 2024-01-31 23:59:58 UTC.
constexpr std::int64_t kJan31 = 1706745598000;

// Names handed to the rotation callbacks, in call order; SetUp clears both so each test starts
// empty.
std::vector<std::string> g_before;
std::vector<std::string> g_after;
// Before is called with each numbered name the size search tries, After only with the name the
// file was moved to.
int Before(LOG*, const char* name) {
  g_before.emplace_back(name);
  return 0;
}
int After(LOG*, const char* name) {
  g_after.emplace_back(name);
  return 0;
}

class LogRotateTest : public ::testing::Test {
 protected:
  // TZ is set to UTC so that the day and hour suffixes come out the same on every host for the
  // fixed test-clock times below.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    g_before.clear();
    g_after.clear();
    log_ = CreateLogHandle();
    ASSERT_NE(log_, nullptr);
    SetLogLevel(log_, LOG_LEVEL_DEBUG);
    SetLogStyles(log_, LOG_STYLE_FORMAT | LOG_STYLE_NEWLINE, nullptr);
    SetBeforeRotateFileFunc(log_, Before);
    SetAfterRotateFileFunc(log_, After);
  }
  void TearDown() override {
    DestroyLogHandle(log_);
    // The test clock is global, so it is reset here to keep one test's fake time from reaching the
    // next.
    platform::SetTestClock(std::nullopt);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // ASSERT_EQ in a void helper only leaves the helper, so a failed SetLogOutput stops the calling
  // test only through gtest's fatal-failure flag.
  void SetFile(const std::string& name) {
    ASSERT_EQ(SetLogOutput(log_, LOG_OUTPUT_FILE, Path(name).c_str(), nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr),
              0);
  }

  LOG* log_ = nullptr;
  testsupport::ScratchDir dir_{"logrot"};
};

TEST_F(LogRotateTest, Setters) {
  EXPECT_EQ(SetLogRotateMode(log_, LOG_ROTATEMODE_PER_DAY), 0);
  // A rejected mode leaves the stored mode untouched, as the next check shows.
  for (int bad : {0, 4, -1}) EXPECT_EQ(SetLogRotateMode(log_, bad), LOG_ERR_PARAM);
  EXPECT_EQ(log_->rotateMode, LOG_ROTATEMODE_PER_DAY);
  EXPECT_EQ(SetLogRotateSize(log_, 0), LOG_ERR_PARAM);
  EXPECT_EQ(SetLogRotateSize(log_, 1), 0);
  EXPECT_EQ(SetLogRotatePressureFactor(log_, 0), LOG_ERR_PARAM);
  EXPECT_EQ(SetLogRotatePressureFactor(log_, 3), 0);
  EXPECT_EQ(log_->pressureFactor, 3);
  EXPECT_EQ(SetBeforeRotateFileFunc(log_, nullptr), 0);
  EXPECT_EQ(SetLogRotateMode(nullptr, 1), LOG_ERR_PARAM);
  // The twins need a default handle on the calling thread.
  EXPECT_EQ(SetLogRotateModeG(1), LOG_ERR_PARAM);
  EXPECT_EQ(SetLogRotateSizeG(1), LOG_ERR_PARAM);
  EXPECT_EQ(SetLogRotatePressureFactorG(1), LOG_ERR_PARAM);
  EXPECT_EQ(SetBeforeRotateFileFuncG(nullptr), LOG_ERR_PARAM);
  EXPECT_EQ(SetAfterRotateFileFuncG(nullptr), LOG_ERR_PARAM);
  // SetGlobalLOG(nullptr) at the end keeps later tests from inheriting this handle through the G
  // twins.
  SetGlobalLOG(log_);
  EXPECT_EQ(SetLogRotateModeG(LOG_ROTATEMODE_SIZE), 0);
  EXPECT_EQ(SetLogRotateSizeG(500), 0);
  EXPECT_EQ(log_->rotateSize, 500);
  SetGlobalLOG(nullptr);
}

TEST_F(LogRotateTest, SkipCountEstimate) {
  SetFile("app.log");
  WriteFileBytes(dir_ / "app.log", std::string(900000, 'x'));
  SetLogRotateMode(log_, LOG_ROTATEMODE_SIZE);
  SetLogRotateSize(log_, 1000000);
  // The expected counts fit (limit − size) / line length / 2 + 1: (1000000 − 900000) / 100 / 2 + 1
  // = 501, and with the length taken as 1, 100000 / 2 + 1 = 50001.
  EXPECT_EQ(RotateLogFileBySize(log_, 100), 0);
  EXPECT_EQ(log_->skipCount, 501);
  EXPECT_EQ(log_->fileStatus.st_size, 900000);
  EXPECT_EQ(RotateLogFileBySize(log_, 0), 0);  // a length of 0 counts as 1
  EXPECT_EQ(log_->skipCount, 50001);
  EXPECT_TRUE(g_after.empty());
  // A missing file has no status: -12, and nothing moves.
  std::filesystem::remove(dir_ / "app.log");
  // The file is still open in the handle, but the status is read from the path, which is gone.
  EXPECT_EQ(RotateLogFileBySize(log_, 100), LOG_ERR_LOCK);
}

TEST_F(LogRotateTest, SizeRotationTakesTheNextFreeNumber) {
  SetFile("app.log");
  WriteFileBytes(dir_ / "app.log", "full");
  WriteFileBytes(dir_ / "app.log.1", "one");
  WriteFileBytes(dir_ / "app.log.2", "two");
  SetLogRotateSize(log_, 4);
  // Numbers 1 and 2 are taken, so the search tries 1, 2 and 3 and moves the file to the first free
  // one; the skip count drops back to 1 after a rotation.
  EXPECT_EQ(RotateLogFileBySize(log_, 4), 0);
  EXPECT_EQ(ReadFileBytes(dir_ / "app.log.3"), "full");
  EXPECT_EQ(log_->nextFileNumber, 3);
  EXPECT_EQ(log_->skipCount, 1);
  EXPECT_EQ(IsLogOpened(log_), 0);  // closed, so the next line opens a fresh file
  EXPECT_EQ(g_before, (std::vector<std::string>{Path("app.log.1"), Path("app.log.2"),
                                                Path("app.log.3")}));
  EXPECT_EQ(g_after, std::vector<std::string>{Path("app.log.3")});

  // Past the maximum the search starts again at 1.
  WriteFileBytes(dir_ / "app.log", "next");
  std::filesystem::remove(dir_ / "app.log.1");
  // Setting the next number past the maximum forces the search to wrap; number 1 was removed just
  // above so it is free.
  log_->maxFileNumber = 3;
  log_->nextFileNumber = 4;
  EXPECT_EQ(RotateLogFileBySize(log_, 4), 0);
  EXPECT_EQ(ReadFileBytes(dir_ / "app.log.1"), "next");

  // Every name taken: the maximum's name, and the rename leaves the file in place.
  WriteFileBytes(dir_ / "app.log", "stays");
  // All of 1 to 3 exist, so the rename targets number 3, fails without replacing it, and the call
  // still returns 0.
  EXPECT_EQ(RotateLogFileBySize(log_, 4), 0);
  EXPECT_EQ(log_->nextFileNumber, 3);
  EXPECT_EQ(ReadFileBytes(dir_ / "app.log"), "stays");
  EXPECT_EQ(ReadFileBytes(dir_ / "app.log.3"), "full");
}

TEST_F(LogRotateTest, OverlongRotatedNameFailsTheRotation) {
  // 255 characters of path: "<path>.1" would pass 256.
  std::string name = std::string(255 - dir_.str().size() - 1, 'n');
  SetFile(name);
  WriteFileBytes(dir_ / name, "full");
  SetLogRotateSize(log_, 1);
  EXPECT_EQ(RotateLogFileBySize(log_, 4), LOG_ERR_LOCK);
  EXPECT_TRUE(std::filesystem::exists(dir_ / name));
  EXPECT_TRUE(g_after.empty());
}

// Reads every file in the directory, rotated ones included; getline splits on '\n' only, so each
// line keeps its trailing '\r'.
std::vector<std::string> LinesOf(const std::filesystem::path& dir) {
  std::vector<std::string> lines;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::istringstream in(ReadFileBytes(entry.path()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  return lines;
}

TEST_F(LogRotateTest, WrittenLinesAreAllKeptAcrossSizeRotations) {
  SetFile("app.log");
  SetLogRotateMode(log_, LOG_ROTATEMODE_SIZE);
  SetLogRotateSize(log_, 1000);
  // Each line is 11 bytes with "\r\n", 5500 bytes in all, so a 1000-byte limit needs at least 5
  // rotations.
  for (int i = 0; i < 500; ++i) ASSERT_EQ(InfoLog(log_, "f.c", 1, "line %04d", i), 0);
  std::vector<std::string> lines = LinesOf(dir_.path());
  EXPECT_EQ(lines.size(), 500u);
  EXPECT_GE(g_after.size(), 5u);
  // No rotated file grew far past the limit: the checks came in time.
  for (const std::string& rotated : g_after) {
    // The extra 100 bytes allow for lines written after the limit is passed and before the next
    // size check comes due.
    EXPECT_LE(std::filesystem::file_size(rotated), 1100u) << rotated;
  }
}

TEST_F(LogRotateTest, DayRotationRunsAfterTheFirstLineOfTheNewDay) {
  SetFile("app.log");
  SetLogRotateMode(log_, LOG_ROTATEMODE_PER_DAY);
  platform::SetTestClock(kJan31);
  InfoLog(log_, "f.c", 1, "jan31 a");
  InfoLog(log_, "f.c", 1, "jan31 b");  // same second: only the time values are compared
  platform::SetTestClock(kJan31 + 1000);
  InfoLog(log_, "f.c", 1, "jan31 c");
  EXPECT_TRUE(g_after.empty());
  // kJan31 + 1000 ms is still 23:59:59; only at + 3000 does the date change.
  platform::SetTestClock(kJan31 + 3000);  // 2024-02-01 00:00:01
  InfoLog(log_, "f.c", 1, "feb01 a");
  // The first line of the new day still lands in the old file, which is then named after the day
  // that ended.
  EXPECT_EQ(g_after, std::vector<std::string>{Path("app.log.20240131")});
  InfoLog(log_, "f.c", 1, "feb01 b");
  EXPECT_EQ(ReadFileBytes(dir_ / "app.log.20240131"),
            "jan31 a\r\njan31 b\r\njan31 c\r\nfeb01 a\r\n");
  EXPECT_EQ(ReadFileBytes(dir_ / "app.log"), "feb01 b\r\n");
  // Rotation by time never calls the before-rotate callback; that callback belongs to the size
  // search.
  EXPECT_TRUE(g_before.empty());
}

TEST_F(LogRotateTest, HourRotationNamesTheHourThatEnded) {
  SetFile("app.log");
  SetLogRotateMode(log_, LOG_ROTATEMODE_PER_HOUR);
  platform::SetTestClock(kJan31 - 3600 * 1000);  // 22:59:58
  InfoLog(log_, "f.c", 1, "h22");
  platform::SetTestClock(kJan31);  // 23:59:58
  InfoLog(log_, "f.c", 1, "h23 a");
  platform::SetTestClock(kJan31 + 1000);
  InfoLog(log_, "f.c", 1, "h23 b");
  platform::SetTestClock(kJan31 + 3000);  // 00:00:01 next day
  // As with days, the first line of each new hour goes into the old file, so "h23 a" ends up in
  // the file named for hour 22.
  InfoLog(log_, "f.c", 1, "h00");
  EXPECT_EQ(g_after, (std::vector<std::string>{Path("app.log.20240131_22"),
                                               Path("app.log.20240131_23")}));
  EXPECT_EQ(ReadFileBytes(dir_ / "app.log.20240131_22"), "h22\r\nh23 a\r\n");
  EXPECT_EQ(ReadFileBytes(dir_ / "app.log.20240131_23"), "h23 b\r\nh00\r\n");
}

int g_reentries = 0;
int LogTheRotation(LOG* log, const char* name) {
  // Bounded, so that a rotation that keeps re-running fails the test instead of the stack.
  if (++g_reentries > 3) return 0;
  InfoLog(log, "f.c", 1, "rotated to %s", name);
  return 0;
}

TEST_F(LogRotateTest, CallbacksMayLogThroughTheRotatingHandle) {
  SetFile("app.log");
  SetLogRotateMode(log_, LOG_ROTATEMODE_PER_DAY);
  SetAfterRotateFileFunc(log_, LogTheRotation);
  g_reentries = 0;
  platform::SetTestClock(kJan31);
  InfoLog(log_, "f.c", 1, "jan31");
  platform::SetTestClock(kJan31 + 3000);
  InfoLog(log_, "f.c", 1, "feb01");
  // One entry means the line logged from inside the callback went into the fresh file without
  // starting another rotation.
  EXPECT_EQ(g_reentries, 1);
  EXPECT_EQ(ReadFileBytes(dir_ / "app.log.20240131"), "jan31\r\nfeb01\r\n");
  EXPECT_EQ(ReadFileBytes(dir_ / "app.log"), "rotated to " + Path("app.log.20240131") + "\r\n");

  // By size: the before-rotate callback logs while the free name is searched.
  SetLogRotateMode(log_, LOG_ROTATEMODE_SIZE);
  SetLogRotateSize(log_, 10);
  SetAfterRotateFileFunc(log_, nullptr);
  // The after callback is cleared so only the before callback logs, and its line is written before
  // the rename.
  SetBeforeRotateFileFunc(log_, LogTheRotation);
  g_reentries = 0;
  // The file already holds more than 10 bytes, so this line triggers the size rotation at once.
  InfoLog(log_, "f.c", 1, "big enough to rotate");
  EXPECT_EQ(g_reentries, 1);
  // The callback's line names app.log.1 yet lands in that same file, because it is written to
  // app.log before the rename moves it.
  EXPECT_EQ(ReadFileBytes(dir_ / "app.log.1"), "rotated to " + Path("app.log.20240131") +
                                                    "\r\nbig enough to rotate\r\nrotated to " +
                                                    Path("app.log.1") + "\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "app.log"));
  // The next line starts the fresh file.
  InfoLog(log_, "f.c", 1, "next");
  EXPECT_EQ(ReadFileBytes(dir_ / "app.log"), "next\r\n");
}

}  // namespace
