// Line layouts byte for byte: every column, its separators, the date cache against the test
// clock, labels, and a message too long for the line buffer.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../log/src/LogHandle.h"
#include "support/LogLineRecorder.h"

namespace {

// 2024-01-31 23:59:58.123 UTC.
constexpr std::int64_t kInstant = 1706745598123;

class LogStyleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // tzset must follow setenv so the C library rereads TZ; without it, local-time conversion
    // could keep the earlier zone and every expected date text would shift.
    setenv("TZ", "UTC", 1);
    tzset();
    // Pins the clock for all date columns until a test moves it or TearDown clears it.
    platform::SetTestClock(kInstant);
    log_ = CreateLogHandle();
    ASSERT_NE(log_, nullptr);
    // DEBUG lets INFO lines through, and also every level from 0 up, including the unnamed level 9
    // in LevelColumnForEveryLevel.
    SetLogLevel(log_, LOG_LEVEL_DEBUG);
    // From here on, each line the handle writes is appended to lines_ as one string.
    ASSERT_EQ(testsupport::RecordLogLines(log_, &lines_), 0);
  }
  void TearDown() override {
    DestroyLogHandle(log_);
    platform::SetTestClock(std::nullopt);
  }

  // The line that `styles` give for an INFO line "msg 7" from C:\src\main.c line 42.
  std::string LineFor(int styles) {
    SetLogStyles(log_, styles, nullptr);
    lines_.clear();
    EXPECT_EQ(InfoLog(log_, "C:\\src\\main.c", 42, "msg %d", 7), 0);
    return lines_.empty() ? "<none>" : lines_.back();
  }

  LOG* log_ = nullptr;
  std::vector<std::string> lines_;
};

// Every column except the message ends in " | ", and NEWLINE adds CR LF. Styles 0 still writes a
// line, just an empty one. With DATE and DATETIMEMS both set, only the millisecond text appears.
TEST_F(LogStyleTest, ColumnsAndSeparators) {
  // The PID and TID columns each end in ":", so with both set the text is "pid:tid:" before the
  // separator. PID alone shows "pid:".
  const std::string ids = std::to_string(GetCurrentProcessId()) + ":" +
                          std::to_string(GetCurrentThreadId()) + ":";
  struct Case {
    int styles;
    std::string line;
  } cases[] = {
      {0, ""},
      {LOG_STYLE_FORMAT | LOG_STYLE_NEWLINE, "msg 7\r\n"},
      {LOG_STYLE_LOGLEVEL, "INFO  | "},
      {LOG_STYLE_DATE, "2024-01-31 | "},
      {LOG_STYLE_DATETIME, "2024-01-31 23:59:58 | "},
      {LOG_STYLE_DATE | LOG_STYLE_DATETIMEMS, "2024-01-31 23:59:58.123000 | "},
      {LOG_STYLE_PID, std::to_string(GetCurrentProcessId()) + ": | "},
      {LOG_STYLE_SOURCE | LOG_STYLE_FORMAT, "main.c:42 | msg 7"},
      {LOG_STYLE_DATETIME | LOG_STYLE_LOGLEVEL | LOG_STYLE_PID | LOG_STYLE_TID |
           LOG_STYLE_SOURCE | LOG_STYLE_FORMAT | LOG_STYLE_NEWLINE,
       "2024-01-31 23:59:58 | INFO  | " + ids + "main.c:42 | msg 7\r\n"},
  };
  // The styles value is streamed on failure so the failing case can be identified.
  for (const Case& c : cases) EXPECT_EQ(LineFor(c.styles), c.line) << "styles " << c.styles;
}

// Labels 1 to 3 follow the level column and share one separator, joined by single spaces. For
// example, labels 1 and 3 give "one three | ".
TEST_F(LogStyleTest, LabelsStandBehindTheLevel) {
  ASSERT_EQ(SetLogCustLabel(log_, 1, "one"), 0);
  ASSERT_EQ(SetLogCustLabel(log_, 2, "web"), 0);
  ASSERT_EQ(SetLogCustLabel(log_, 3, "three"), 0);
  EXPECT_EQ(LineFor(LOG_STYLE_CUSTLABEL2 | LOG_STYLE_FORMAT), "web | msg 7");
  EXPECT_EQ(LineFor(LOG_STYLE_LOGLEVEL | LOG_STYLE_CUSTLABEL1 | LOG_STYLE_CUSTLABEL3),
            "INFO  | one three | ");

  // Only label numbers 1 to 3 and a non-null handle are accepted.
  EXPECT_EQ(SetLogCustLabel(log_, 0, "x"), LOG_ERR_PARAM);
  EXPECT_EQ(SetLogCustLabel(log_, 4, "x"), LOG_ERR_PARAM);
  EXPECT_EQ(SetLogCustLabel(nullptr, 1, "x"), LOG_ERR_PARAM);
  const std::string forty(40, 'L');
  ASSERT_EQ(SetLogCustLabel(log_, 1, forty.c_str()), 0);
  // The 40-character label is cut to its first 32 characters.
  EXPECT_EQ(LineFor(LOG_STYLE_CUSTLABEL1), std::string(32, 'L') + " | ");
  ASSERT_EQ(SetLogCustLabel(log_, 1, nullptr), 0);
  // A null label empties the text, but the column and its separator remain.
  EXPECT_EQ(LineFor(LOG_STYLE_CUSTLABEL1), " | ");
}

// The name is the text after the last '/' or '\\', whichever comes later. A null file leaves the
// name empty but keeps ":line".
TEST_F(LogStyleTest, SourceNameIsTheLastPathComponent) {
  SetLogStyles(log_, LOG_STYLE_SOURCE, nullptr);
  struct Case {
    const char* file;
    int line;
    const char* text;
  } cases[] = {{"C:\\src\\main.c", 42, "main.c:42 | "},
               {"src/util.c", 7, "util.c:7 | "},
               {"plain.c", 1, "plain.c:1 | "},
               {"a/b\\c.c", 3, "c.c:3 | "},
               {nullptr, 5, ":5 | "}};
  for (const Case& c : cases) {
    lines_.clear();
    InfoLog(log_, c.file, c.line, "x");
    // Each call must produce exactly one line, even with a null file.
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], c.text);
  }
}

// Names are padded to five characters before " | ". Levels 0 to 5 index the table directly.
TEST_F(LogStyleTest, LevelColumnForEveryLevel) {
  SetLogStyles(log_, LOG_STYLE_LOGLEVEL, nullptr);
  const char* names[] = {"DEBUG | ", "INFO  | ", "WARN  | ", "ERROR | ", "FATAL | ",
                         "NOLOG | "};
  for (int level = 0; level <= 5; ++level) {
    lines_.clear();
    WriteLog(log_, "f.c", 1, level, "x");
    EXPECT_EQ(lines_.at(0), names[level]);
  }
  // A level without a name shows its number; nothing is read past the name table.
  lines_.clear();
  WriteLog(log_, "f.c", 1, 9, "x");
  EXPECT_EQ(lines_.at(0), "9     | ");
}

// Two lines in one second give the same text. Moving the clock must refresh the cached date, not
// just the time.
TEST_F(LogStyleTest, DateTextFollowsTheClock) {
  SetLogStyles(log_, LOG_STYLE_DATETIME, nullptr);
  InfoLog(log_, "f.c", 1, "x");
  InfoLog(log_, "f.c", 1, "x");
  // 23:59:58.123 plus 2.000 s crosses midnight and the month end together, so both the date and
  // the time part change.
  platform::SetTestClock(kInstant + 2000);  // 2024-02-01 00:00:00.123
  InfoLog(log_, "f.c", 1, "x");
  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_EQ(lines_[0], "2024-01-31 23:59:58 | ");
  EXPECT_EQ(lines_[1], lines_[0]);
  EXPECT_EQ(lines_[2], "2024-02-01 00:00:00 | ");

  // Switching between DATE and DATETIME within one second shows each column's own text.
  EXPECT_EQ(LineFor(LOG_STYLE_DATE), "2024-02-01 | ");
  EXPECT_EQ(LineFor(LOG_STYLE_DATETIME), "2024-02-01 00:00:00 | ");

  // Two lines of one second differ in the fraction only.
  SetLogStyles(log_, LOG_STYLE_DATETIMEMS, nullptr);
  lines_.clear();
  InfoLog(log_, "f.c", 1, "x");
  // 2333 ms after kInstant is 00:00:00.456, the same second as .123. The fraction is written with
  // six digits, so 123 ms becomes "123000".
  platform::SetTestClock(kInstant + 2333);
  InfoLog(log_, "f.c", 1, "x");
  EXPECT_EQ(lines_.at(0), "2024-02-01 00:00:00.123000 | ");
  EXPECT_EQ(lines_.at(1), "2024-02-01 00:00:00.456000 | ");
}

int g_hostStyleCalls = 0;
// Ignores file, line, level, format and arguments. It appends four bytes and turns any negative
// append result into -1.
int HostStyle(LOG* log, LOGBUF* buffer, const char*, int, int, const char*, va_list) {
  ++g_hostStyleCalls;
  return MemcatLogBuffer(log, buffer, "host", 4) < 0 ? -1 : 0;
}

TEST_F(LogStyleTest, HostStyleFunctions) {
  // Exactly the CALLBACK bit installs the host's function (null too: empty lines).
  EXPECT_EQ(LineFor(LOG_STYLE_CALLBACK), "");
  // Only with the CALLBACK bit alone is HostStyle used as the whole line.
  ASSERT_EQ(SetLogStyles(log_, LOG_STYLE_CALLBACK, HostStyle), 0);
  lines_.clear();
  InfoLog(log_, "f.c", 1, "x");
  EXPECT_EQ(lines_.at(0), "host");
  // With another bit the function is ignored and the columns are built.
  ASSERT_EQ(SetLogStyles(log_, LOG_STYLE_CALLBACK | LOG_STYLE_FORMAT, HostStyle), 0);
  // The counter is reset so the check below shows the function was never called while columns were
  // built.
  g_hostStyleCalls = 0;
  lines_.clear();
  InfoLog(log_, "f.c", 1, "x");
  EXPECT_EQ(lines_.at(0), "x");
  EXPECT_EQ(g_hostStyleCalls, 0);
  // Replacing the function keeps the bits and the step list for the next SetLogStyles.
  ASSERT_EQ(SetLogStyleFuncDirectly(log_, HostStyle), 0);
  // SetLogStyleFuncDirectly leaves the bits unchanged, yet the function now writes the line
  // despite the FORMAT bit, unlike SetLogStyles.
  EXPECT_EQ(log_->styles, LOG_STYLE_CALLBACK | LOG_STYLE_FORMAT);
  lines_.clear();
  InfoLog(log_, "f.c", 1, "x");
  EXPECT_EQ(lines_.at(0), "host");
  // Both setters reject a null handle.
  EXPECT_EQ(SetLogStyles(nullptr, 0, nullptr), LOG_ERR_PARAM);
  EXPECT_EQ(SetLogStyleFuncDirectly(nullptr, nullptr), LOG_ERR_PARAM);
}

TEST_F(LogStyleTest, LongestStepListAndTwins) {
  // Every bit of the low thirteen except CALLBACK gives the longest step list. stepCount counts
  // the steps built for it.
  ASSERT_EQ(SetLogStyles(log_, 0x1FFF & ~LOG_STYLE_CALLBACK, nullptr), 0);
  EXPECT_EQ(log_->stepCount, 17);
  // The G twins act on the thread's default handle. With none set, each returns LOG_ERR_PARAM.
  EXPECT_EQ(SetLogStylesG(0, nullptr), LOG_ERR_PARAM);  // no default handle on this thread
  EXPECT_EQ(SetLogCustLabelG(1, "x"), LOG_ERR_PARAM);
  EXPECT_EQ(SetLogStyleFuncDirectlyG(nullptr), LOG_ERR_PARAM);
  // Once log_ is the default, the G calls reach it. It is reset to null at the end so the default
  // does not outlive the fixture.
  SetGlobalLOG(log_);
  EXPECT_EQ(SetLogCustLabelG(2, "g"), 0);
  EXPECT_EQ(SetLogStylesG(LOG_STYLE_CUSTLABEL2, nullptr), 0);
  lines_.clear();
  InfoLog(log_, "f.c", 1, "x");
  EXPECT_EQ(lines_.at(0), "g | ");
  SetGlobalLOG(nullptr);
}

TEST_F(LogStyleTest, MessageTooLongForTheBufferLeavesTheOtherColumns) {
  SetLogStyles(log_, LOG_STYLE_LOGLEVEL | LOG_STYLE_FORMAT | LOG_STYLE_NEWLINE, nullptr);
  const std::string huge(20000, 'm');
  // The 20000-byte message does not fit. Its column is dropped, the level and newline columns
  // stay, and InfoLog still returns 0.
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "%s", huge.c_str()), 0);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "INFO  | \r\n");
}

}  // namespace
