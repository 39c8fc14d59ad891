// Log handles: defaults, destruction, the shared rotation lock, the per-thread default handle
// and the G twins on a thread without one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../../log/src/LogHandle.h"
#include "support/LogLineRecorder.h"

namespace {

int g_closeOnceCalls = 0;
int CountCloseOnce(LOG*, void**) {
  ++g_closeOnceCalls;
  return 0;
}

TEST(LogHandleTest, NewHandleHasTheDefaults) {
  LOG* log = CreateLogHandle();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->output, 0);
  EXPECT_EQ(log->path[0], '\0');
  EXPECT_EQ(log->writeFunc, nullptr);
  EXPECT_EQ(IsLogOpened(log), 0);
  EXPECT_EQ(GetLogLevel(log), LOG_LEVEL_NOLOG);
  EXPECT_EQ(log->styles, 0);
  EXPECT_EQ(log->stepCount, 0);
  EXPECT_NE(log->styleFunc, nullptr);
  EXPECT_EQ(log->options, LOG_OPTION_CHANGE_TEST);
  EXPECT_EQ(log->changeTestInterval, 10);
  EXPECT_EQ(log->changeTestCountdown, 10);
  EXPECT_EQ(log->rotateMode, LOG_ROTATEMODE_NONE);
  EXPECT_EQ(log->nextFileNumber, 1);
  EXPECT_EQ(log->maxFileNumber, 99999999);
  EXPECT_EQ(log->pressureFactor, 2);
  EXPECT_EQ(log->skipCount, 0);
  for (const LOGBUF* b : {GetLogBuffer(log), GetHexLogBuffer(log)}) {
    EXPECT_NE(b->base, nullptr);
    EXPECT_EQ(b->writePosition, nullptr);
    EXPECT_EQ(b->remaining, 0);
  }
  EXPECT_EQ(GetLogBuffer(log)->size, 1024);
  EXPECT_EQ(GetLogBuffer(log)->maximum, 16384);
  EXPECT_EQ(GetHexLogBuffer(log)->size, 1048576);
  EXPECT_EQ(GetHexLogBuffer(log)->maximum, 16777216);
  EXPECT_NE(log->rotateLock, nullptr);
  // A new handle writes nothing: level NOLOG.
  EXPECT_EQ(DebugLog(log, "f.c", 1, "%s", "x"), 0);
  DestroyLogHandle(log);
  DestroyLogHandle(nullptr);
}

// Whatever the options are at the end, an output that is still open is closed: a file opened
// under open-once options and left open after an options change must not leak.
TEST(LogHandleTest, DestroyClosesAnOutputThatIsStillOpen) {
  struct Case {
    int options;
    char opened;
    int closes;
  };
  const Case cases[] = {{LOG_OPTION_CHANGE_TEST, 1, 1},
                        {LOG_OPTION_OPEN_ONCE, 1, 1},
                        {LOG_OPTION_OPEN_AND_CLOSE, 1, 1},
                        {LOG_OPTION_CHANGE_TEST, 0, 0}};
  for (const Case& c : cases) {
    g_closeOnceCalls = 0;
    LOG* log = CreateLogHandle();
    log->closeOnceFunc = CountCloseOnce;
    log->options = c.options;
    SetOpenFlag(log, c.opened);
    DestroyLogHandle(log);
    EXPECT_EQ(g_closeOnceCalls, c.closes) << c.options << "/" << int(c.opened);
  }
}

// A close-once that writes a last line through the handle it closes, as a host's may do to mark
// the end of a log. The line is built in the handle's buffers while the handle is destroyed.
int (*g_lastLineWriter)(LOG*) = nullptr;
int g_lastLineResult = 1;
int CloseWithLastLine(LOG* log, void**) {
  g_lastLineResult = g_lastLineWriter(log);
  return SetOpenFlag(log, 0);
}

TEST(LogHandleTest, CloseOnceWritesItsLastLineDuringDestruction) {
  struct Case {
    const char* name;
    int (*write)(LOG*);
    std::string start;     // the line's first bytes
    std::string contains;  // and bytes within it
  };
  const Case cases[] = {
      {"line buffer", [](LOG* log) { return InfoLog(log, "f.c", 1, "last line %d", 42); },
       "last line 42\r\n", ""},
      {"hex buffer", [](LOG* log) { return InfoHexLog(log, "f.c", 1, "AB", 2, "last %s", "dump"); },
       "last dump\r\n", "41 42"}};
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    LOG* log = CreateLogHandle();
    ASSERT_NE(log, nullptr);
    SetLogLevel(log, LOG_LEVEL_DEBUG);
    SetLogStyles(log, LOG_STYLE_FORMAT | LOG_STYLE_NEWLINE, nullptr);
    ASSERT_EQ(testsupport::RecordLogLines(log, &lines), 0);
    ASSERT_EQ(IsLogOpened(log), 1);
    log->closeOnceFunc = CloseWithLastLine;
    g_lastLineWriter = c.write;
    g_lastLineResult = 1;
    EXPECT_EQ(InfoLog(log, "f.c", 1, "first"), 0);
    DestroyLogHandle(log);
    EXPECT_EQ(g_lastLineResult, 0) << c.name;
    ASSERT_EQ(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[0], "first\r\n");
    EXPECT_EQ(lines[1].substr(0, c.start.size()), c.start) << c.name;
    EXPECT_NE(lines[1].find(c.contains), std::string::npos) << c.name;
  }
}

TEST(LogHandleTest, TwoHandlesShareOneRotationLock) {
  LOG* a = CreateLogHandle();
  LOG* b = CreateLogHandle();
  ASSERT_NE(a->rotateLock, b->rotateLock);
  ASSERT_EQ(WaitForSingleObject(a->rotateLock, INFINITE), WAIT_OBJECT_0);
  DWORD other = 0;
  std::thread([&] { other = WaitForSingleObject(b->rotateLock, 0); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(a->rotateLock));
  DestroyLogHandle(a);
  DestroyLogHandle(b);
}

TEST(LogHandleTest, AccessorsAndNullHandles) {
  LOG* log = CreateLogHandle();
  EXPECT_EQ(SetOpenFlag(log, 1), 0);
  EXPECT_EQ(IsLogOpened(log), 1);
  EXPECT_EQ(SetLogLevel(log, LOG_LEVEL_WARN), 0);
  EXPECT_EQ(GetLogLevel(log), LOG_LEVEL_WARN);
  DestroyLogHandle(log);

  const std::vector<int> results = {SetOpenFlag(nullptr, 1),
                                    SetLogLevel(nullptr, 0),
                                    SetFilterLogFunc(nullptr, nullptr),
                                    SetLogOptions(nullptr, 1),
                                    SetLogFileChangeTest(nullptr, 3),
                                    SetLogBufferSize(nullptr, 10, 10),
                                    SetHexLogBufferSize(nullptr, 10, 10),
                                    WriteLog(nullptr, "f", 1, 0, "x"),
                                    DebugLog(nullptr, "f", 1, "x"),
                                    FatalLog(nullptr, "f", 1, "x")};
  for (int r : results) EXPECT_EQ(r, LOG_ERR_PARAM);
  EXPECT_EQ(GetLogLevel(nullptr), LOG_ERR_PARAM);
  EXPECT_EQ(IsLogOpened(nullptr), 0);
  EXPECT_EQ(GetLogBuffer(nullptr), nullptr);
  EXPECT_EQ(GetHexLogBuffer(nullptr), nullptr);
}

// A thread starts without a default handle: every G twin reports LOG_ERR_PARAM.
TEST(LogHandleTest, TwinsOnAThreadWithoutDefaultHandle) {
  std::vector<int> results;
  LOG* seen = reinterpret_cast<LOG*>(1);
  std::thread([&] {
    seen = GetGlobalLOG();
    results = {
        WriteLogG("f", 1, 0, "x"), DebugLogG("f", 1, "x"),      InfoLogG("f", 1, "x"),
        WarnLogG("f", 1, "x"),     ErrorLogG("f", 1, "x"),      FatalLogG("f", 1, "x"),
        SetLogLevelG(0),           SetFilterLogFuncG(nullptr),  SetLogOptionsG(1),
        SetLogFileChangeTestG(5),  SetLogBufferSizeG(2048, -1), SetHexLogBufferSizeG(2048, -1)};
    DestroyLogHandleG();  // nothing to destroy
  }).join();
  EXPECT_EQ(seen, nullptr);
  for (int r : results) EXPECT_EQ(r, LOG_ERR_PARAM);
}

TEST(LogHandleTest, DefaultHandleIsPerThread) {
  std::thread([] {
    LOG* first = CreateLogHandleG();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetGlobalLOG(), first);
    EXPECT_EQ(SetLogLevelG(LOG_LEVEL_ERROR), 0);
    EXPECT_EQ(GetLogLevel(first), LOG_LEVEL_ERROR);

    LOG* seenElsewhere = first;
    std::thread([&] { seenElsewhere = GetGlobalLOG(); }).join();
    EXPECT_EQ(seenElsewhere, nullptr);

    // A second CreateLogHandleG replaces the slot; the first handle lives on.
    LOG* second = CreateLogHandleG();
    EXPECT_EQ(GetGlobalLOG(), second);
    EXPECT_EQ(GetLogLevel(first), LOG_LEVEL_ERROR);
    DestroyLogHandleG();
    EXPECT_EQ(GetGlobalLOG(), nullptr);  // no G function reaches the destroyed handle
    EXPECT_EQ(SetLogLevelG(0), LOG_ERR_PARAM);

    SetGlobalLOG(first);
    EXPECT_EQ(GetGlobalLOG(), first);
    DestroyLogHandle(first);
    EXPECT_EQ(GetGlobalLOG(), nullptr);
  }).join();
}

TEST(LogHandleTest, VersionSymbolIsZero) { EXPECT_EQ(_LOG_VERSION_1_0_8, 0); }

}  // namespace
