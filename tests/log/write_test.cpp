// The write path: level tests of every writer, the filter's veto, the order of the output calls
// by option, results passed through, and the per-line time cleared however a line ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../log/src/LogHandle.h"

namespace {

// What the output functions saw; reached through the handle's open and test contexts.
struct Recorder {
  // calls holds every output and filter call in order, by name with the level appended. lines
  // holds the written texts.
  std::vector<std::string> calls;
  std::vector<std::string> lines;
  // openResult is returned by both open functions, and writeResult by Write. With openSetsFlag
  // false, an open leaves the handle unmarked, as a failed open would.
  int openResult = 0;
  int writeResult = 0;
  bool openSetsFlag = true;
};

// openContext and testContext both point at the fixture's rec_, so every callback reaches the same
// Recorder.
Recorder* Of(void** context) { return static_cast<Recorder*>(*context); }

int OpenOnce(LOG* log, const char*, void** context) {
  Of(context)->calls.push_back("openOnce");
  // Marks the handle open as a real open would. The write path reads this flag when deciding
  // whether to open again.
  if (Of(context)->openSetsFlag) SetOpenFlag(log, 1);
  return Of(context)->openResult;
}
int Open(LOG* log, const char*, void** context) {
  Of(context)->calls.push_back("open");
  if (Of(context)->openSetsFlag) SetOpenFlag(log, 1);
  return Of(context)->openResult;
}
// The text is copied by length, not to a NUL. Write always reports the whole length as written.
int Write(LOG*, void** context, int level, const char* text, int length, int* written) {
  Of(context)->calls.push_back("write" + std::to_string(level));
  Of(context)->lines.emplace_back(text, static_cast<std::size_t>(length));
  *written = length;
  return Of(context)->writeResult;
}
int ChangeTest(LOG*, void** context) {
  Of(context)->calls.push_back("changeTest");
  return 0;
}
int Close(LOG* log, void** context) {
  Of(context)->calls.push_back("close");
  // Clearing the flag makes the next line open again, which gives the open/close pairs in
  // OpenAndCloseCallsFollowTheOptions.
  SetOpenFlag(log, 0);
  return 0;
}

// Formats the message only, and remembers that it ran.
int g_styleCalls = 0;
int MessageStyle(LOG* log, LOGBUF* buffer, const char*, int, int, const char* format,
                 va_list args) {
  ++g_styleCalls;
  // Nonzero values that tests expect the write path to reset to 0 once the line ends, however it
  // ends.
  log->lineTime.seconds = 12345;  // as a date column would
  log->lineTime.fields.day = 9;
  int r = FormatLogBufferV(log, buffer, format, args);
  // A negative formatting result passes through. Any count of written bytes becomes 0.
  return r < 0 ? r : 0;
}
int g_styleResult = 0;
// Writes nothing and returns g_styleResult unchanged.
int FailingStyle(LOG*, LOGBUF*, const char*, int, int, const char*, va_list) {
  return g_styleResult;
}

// Records what it was handed (through the open context) and answers g_filterResult.
int g_filterResult = 0;
int Filter(LOG*, void** context, int level, const char* line, int length) {
  // The entry "filter<level>:<line>" lets tests check that the filter ran first and saw the whole
  // built line.
  Of(context)->calls.push_back("filter" + std::to_string(level) + ":" +
                               std::string(line, static_cast<std::size_t>(length)));
  return g_filterResult;
}

class LogWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = CreateLogHandle();
    ASSERT_NE(log_, nullptr);
    // The callback output with MessageStyle makes each written line exactly the formatted message,
    // with no columns.
    log_->output = LOG_OUTPUT_CALLBACK;
    log_->openOnceFunc = OpenOnce;
    log_->openFunc = Open;
    log_->writeFunc = Write;
    log_->changeTestFunc = ChangeTest;
    log_->closeFunc = Close;
    log_->openContext = &rec_;
    log_->testContext = &rec_;
    SetLogStyles(log_, LOG_STYLE_CALLBACK, MessageStyle);
    SetLogLevel(log_, LOG_LEVEL_DEBUG);
    // These globals are shared by all tests, so each test starts from zero.
    g_styleCalls = 0;
    g_filterResult = 0;
  }
  void TearDown() override { DestroyLogHandle(log_); }

  LOG* log_ = nullptr;
  Recorder rec_;
};

using Writer = int (*)(LOG*, const char*, int, const char*, ...);

// Handle levels 0 to 5 are tried against writer levels 0 to 4. A line is written only if the
// writer's level is at least the handle's. For example, at handle level 2, Debug and Info write
// nothing, and at level 5 no writer writes.
TEST_F(LogWriteTest, EachWriterTestsItsLevel) {
  struct Case {
    Writer writer;
    int level;
  };
  const Case writers[] = {{DebugLog, 0}, {InfoLog, 1}, {WarnLog, 2}, {ErrorLog, 3}, {FatalLog, 4}};
  for (int handleLevel = 0; handleLevel <= 5; ++handleLevel) {
    SetLogLevel(log_, handleLevel);
    for (const Case& c : writers) {
      rec_.lines.clear();
      EXPECT_EQ(c.writer(log_, "f.c", 1, "m%d", c.level), 0);
      bool written = c.level >= handleLevel;
      ASSERT_EQ(rec_.lines.size(), written ? 1u : 0u) << handleLevel << " " << c.level;
      if (written) {
        EXPECT_EQ(rec_.lines[0], "m" + std::to_string(c.level));
      }
    }
  }
}

TEST_F(LogWriteTest, WriteLogComparesTheGivenLevel) {
  SetLogLevel(log_, LOG_LEVEL_NOLOG);
  // The given level is compared, not a fixed one: NOLOG passes at handle NOLOG, and FATAL (4) is
  // dropped.
  EXPECT_EQ(WriteLog(log_, "f.c", 1, LOG_LEVEL_NOLOG, "nolog"), 0);  // 5 >= 5
  EXPECT_EQ(WriteLog(log_, "f.c", 1, LOG_LEVEL_FATAL, "fatal"), 0);
  // At handle level 9, level 8 is dropped and 9 is written.
  SetLogLevel(log_, 9);  // stored unchecked
  EXPECT_EQ(WriteLog(log_, "f.c", 1, 8, "eight"), 0);
  EXPECT_EQ(WriteLog(log_, "f.c", 1, 9, "nine"), 0);
  EXPECT_EQ(rec_.lines, (std::vector<std::string>{"nolog", "nine"}));
}

TEST_F(LogWriteTest, ValistFormsAndTwinsWriteLikeThePlainForms) {
  // Each lambda takes "..." and forwards a va_list, calling va_end after the writer returns.
  auto viaValist = [](LOG* log, int (*f)(LOG*, const char*, int, const char*, va_list),
                      const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = f(log, "f.c", 1, format, args);
    va_end(args);
    return r;
  };
  auto viaWriteValist = [](LOG* log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int r = WriteLog_VALIST(log, "f.c", 1, LOG_LEVEL_WARN, format, args);
    va_end(args);
    return r;
  };
  // At INFO, the debug forms (d0 and dg) write nothing. WriteLogG at level 2 passes.
  SetLogLevel(log_, LOG_LEVEL_INFO);
  EXPECT_EQ(viaValist(log_, DebugLog_VALIST, "d%d", 0), 0);
  EXPECT_EQ(viaValist(log_, InfoLog_VALIST, "i%d", 1), 0);
  EXPECT_EQ(viaValist(log_, FatalLog_VALIST, "f%d", 4), 0);
  EXPECT_EQ(viaWriteValist(log_, "w%s", "2"), 0);

  // The G forms use the default handle, which is cleared afterwards.
  SetGlobalLOG(log_);
  EXPECT_EQ(DebugLogG("f.c", 1, "dg"), 0);
  EXPECT_EQ(ErrorLogG("f.c", 1, "eg%d", 3), 0);
  EXPECT_EQ(WriteLogG("f.c", 1, 2, "wg"), 0);
  SetGlobalLOG(nullptr);
  EXPECT_EQ(rec_.lines, (std::vector<std::string>{"i1", "f4", "w2", "eg3", "wg"}));
}

TEST_F(LogWriteTest, NothingHappensForAFileWithoutPathOrANullFormat) {
  // A file output with no path returns 0 before any style or output call, and so does a null
  // format.
  log_->output = LOG_OUTPUT_FILE;
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "x"), 0);
  EXPECT_EQ(WriteLog(log_, "f.c", 1, LOG_LEVEL_FATAL, "x"), 0);
  log_->output = LOG_OUTPUT_CALLBACK;
  EXPECT_EQ(InfoLog(log_, "f.c", 1, nullptr), 0);
  // A count of zero shows no line was even built.
  EXPECT_EQ(g_styleCalls, 0);
  EXPECT_TRUE(rec_.calls.empty());
}

TEST_F(LogWriteTest, FilterVetoes) {
  SetFilterLogFunc(log_, Filter);
  struct Case {
    int filter;
    int result;
    bool written;
  };
  // Filter 0 keeps the line. A positive answer drops it and returns 0, and a negative one drops it
  // and is returned.
  for (const Case& c : {Case{0, 0, true}, Case{1, 0, false}, Case{-5, -5, false}}) {
    rec_.lines.clear();
    g_filterResult = c.filter;
    rec_.calls.clear();
    EXPECT_EQ(InfoLog(log_, "f.c", 1, "line %d", 7), c.result) << c.filter;
    EXPECT_EQ(rec_.lines.size(), c.written ? 1u : 0u) << c.filter;
    // The filter sees the built line, before the output is opened.
    ASSERT_FALSE(rec_.calls.empty());
    EXPECT_EQ(rec_.calls.front(), "filter1:line 7") << c.filter;
    // The vetoed line's clock reading does not leak into the next line.
    EXPECT_EQ(log_->lineTime.seconds, 0);
    EXPECT_EQ(log_->lineTime.fields.day, 0);
  }
  SetFilterLogFunc(log_, nullptr);
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "again"), 0);
  EXPECT_EQ(rec_.lines.back(), "again");
}

TEST_F(LogWriteTest, StyleAndOutputResultsPassNegativeOnly) {
  SetLogStyles(log_, LOG_STYLE_CALLBACK, FailingStyle);
  // A positive style result becomes 0, so the line is still written.
  g_styleResult = 3;
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "x"), 0);
  g_styleResult = -7;
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "x"), -7);
  // After the negative style result, nothing reached the output.
  EXPECT_TRUE(rec_.calls.empty());

  SetLogStyles(log_, LOG_STYLE_CALLBACK, MessageStyle);
  rec_.openResult = LOG_ERR_OPEN;
  // With the flag left unset, the open error is returned and nothing is written.
  rec_.openSetsFlag = false;
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "x"), LOG_ERR_OPEN);
  rec_.openResult = 0;
  rec_.openSetsFlag = true;
  rec_.writeResult = LOG_ERR_WRITE;
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "x"), LOG_ERR_WRITE);
  // The line time is cleared after a failed write as well.
  EXPECT_EQ(log_->lineTime.seconds, 0);
}

TEST_F(LogWriteTest, OpenAndCloseCallsFollowTheOptions) {
  struct Case {
    int options;
    std::vector<std::string> twoLines;
  };
  const Case cases[] = {
      {LOG_OPTION_CHANGE_TEST, {"openOnce", "write1", "changeTest", "write1", "changeTest"}},
      {LOG_OPTION_OPEN_ONCE, {"openOnce", "write1", "write1"}},
      {LOG_OPTION_OPEN_AND_CLOSE, {"open", "write1", "close", "open", "write1", "close"}},
      // Bit 4 chooses the open-once function, bit 1 still closes after the line (built-in file
      // outputs have no per-line close in this mode, so they stay open).
      {LOG_OPTION_OPEN_AND_CLOSE | LOG_OPTION_OPEN_ONCE,
       {"openOnce", "write1", "close", "openOnce", "write1", "close"}},
      {LOG_OPTION_OPEN_AND_CLOSE | LOG_OPTION_CHANGE_TEST,
       {"openOnce", "write1", "changeTest", "write1", "changeTest"}},
      {0, {"write1", "write1"}},
  };
  for (const Case& c : cases) {
    rec_.calls.clear();
    // Each case starts with the handle closed, so the first line shows the open that the option
    // chooses.
    SetOpenFlag(log_, 0);
    SetLogOptions(log_, c.options);
    EXPECT_EQ(InfoLog(log_, "f.c", 1, "a"), 0);
    EXPECT_EQ(InfoLog(log_, "f.c", 1, "b"), 0);
    EXPECT_EQ(rec_.calls, c.twoLines) << "options " << c.options;
  }
}

TEST_F(LogWriteTest, EmptyStyleWritesAnEmptyLine) {
  SetLogStyles(log_, 0, nullptr);
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "message"), 0);
  ASSERT_EQ(rec_.lines.size(), 1u);
  EXPECT_EQ(rec_.lines[0], "");
  // A CALLBACK style with no function also writes an empty line rather than none.
  SetLogStyles(log_, LOG_STYLE_CALLBACK, nullptr);  // no style function: still an empty line
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "message"), 0);
  EXPECT_EQ(rec_.lines.size(), 2u);
}

TEST_F(LogWriteTest, AnOverlongLineIsCutAndTheHandleStaysUsable) {
  std::string huge(20000, 'h');
  // The 20000-byte message overflows the 16384-byte buffer. MessageStyle passes the negative
  // result on, so nothing is written.
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "%s", huge.c_str()), LOG_ERR_BUFFER_FULL);
  EXPECT_TRUE(rec_.lines.empty());
  // The buffer keeps its size, and the next short line fits and is written.
  EXPECT_EQ(GetLogBuffer(log_)->size, 16384);
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "%s", "short"), 0);
  EXPECT_EQ(rec_.lines, std::vector<std::string>{"short"});
}

// skipCount drops by one per line only for file output with rotateSize above zero. Here 3 becomes
// 2 and stays there for the later two lines.
TEST_F(LogWriteTest, SizeRotationCountsDownFileLinesOnly) {
  log_->output = LOG_OUTPUT_FILE;
  std::snprintf(log_->path, sizeof(log_->path), "%s", "app.log");
  log_->rotateMode = LOG_ROTATEMODE_SIZE;
  log_->rotateSize = 100;
  log_->skipCount = 3;
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "a"), 0);
  EXPECT_EQ(log_->skipCount, 2);
  log_->rotateSize = 0;  // no limit set: no countdown
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "b"), 0);
  EXPECT_EQ(log_->skipCount, 2);
  log_->rotateSize = 100;
  log_->output = LOG_OUTPUT_CALLBACK;
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "c"), 0);
  EXPECT_EQ(log_->skipCount, 2);
}

}  // namespace
