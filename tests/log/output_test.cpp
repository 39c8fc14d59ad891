// Setting outputs: path expansion, keywords and ".log", the function set by kind and options,
// and the built-in outputs: files (open, append, close, change test, failures), the standard
// streams and the event log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../log/src/LogHandle.h"
#include "platform/FaultInjection.h"
#include "support/ScratchDir.h"

namespace {

using testsupport::ReadFileBytes;

class LogOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = CreateLogHandle();
    ASSERT_NE(log_, nullptr);
    SetLogLevel(log_, LOG_LEVEL_DEBUG);
    SetLogStyles(log_, LOG_STYLE_FORMAT | LOG_STYLE_NEWLINE, nullptr);
  }
  void TearDown() override { DestroyLogHandle(log_); }

  int SetOutput(int output, const char* path) {
    return SetLogOutput(log_, output, path, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  LOG* log_ = nullptr;
  testsupport::ScratchDir dir_{"logout"};
};

TEST_F(LogOutputTest, ExpandPathFilename) {
  setenv("ZULOG_T_TEMP", "C:\\Temp", 1);
  setenv("ZULOG_T_B", "bee", 1);
  setenv("ZULOG_T_LONG", std::string(250, 'v').c_str(), 1);
  unsetenv("ZULOG_T_UNSET");
  struct Case {
    std::string in;
    int result;
    std::string out;
  } cases[] = {
      {"plain\\app.log", 0, "plain\\app.log"},
      {"$ZULOG_T_TEMP$\\app.log", 0, "C:\\Temp\\app.log"},
      {"a$ZULOG_T_B$c$ZULOG_T_TEMP$e", 0, "abeecC:\\Tempe"},
      {"$ZULOG_T_UNSET$\\app.log", LOG_ERR_PARAM, ""},
      {"one$dollar", LOG_ERR_PARAM, ""},
      {"x$$y", LOG_ERR_PARAM, ""},
      {"$ZULOG_T_LONG$" + std::string(6, 'p'), 0, std::string(250, 'v') + std::string(6, 'p')},
      {"$ZULOG_T_LONG$" + std::string(7, 'p'), LOG_ERR_PARAM, ""},
  };
  for (const Case& c : cases) {
    char path[zulog::kPathMax + 1] = {};
    c.in.copy(path, zulog::kPathMax);
    EXPECT_EQ(ExpandPathFilename(path), c.result) << c.in;
    if (c.result == 0) {
      EXPECT_EQ(std::string(path), c.out) << c.in;
    }
  }
}

TEST_F(LogOutputTest, PathRulesOfSetLogOutput) {
  // A failing expansion changes nothing in the handle.
  unsetenv("ZULOG_T_UNSET");
  EXPECT_EQ(SetOutput(LOG_OUTPUT_FILE, "$ZULOG_T_UNSET$x"), LOG_ERR_PARAM);
  EXPECT_EQ(log_->output, 0);
  // A callback's path is taken as it is.
  EXPECT_EQ(SetOutput(LOG_OUTPUT_CALLBACK, "$X$"), 0);
  EXPECT_STREQ(log_->path, "$X$");

  // ".log" is appended to file paths, up to 256 characters in all.
  SetLogOptions(log_, LOG_OPTION_OPEN_AND_CLOSE | LOG_OPTION_FILENAME_APPEND_DOT_LOG);
  struct Case {
    std::string in;
    int result;
    std::string path;
  } cases[] = {{"logs/app", 0, "logs/app.log"},
               {"app.log", 0, "app.log.log"},
               {"", 0, ".log"},
               {std::string(252, 'p'), 0, std::string(252, 'p') + ".log"},
               {std::string(253, 'p'), LOG_ERR_PARAM, std::string(252, 'p') + ".log"}};
  for (const Case& c : cases) {
    EXPECT_EQ(SetOutput(LOG_OUTPUT_FILE, c.in.c_str()), c.result) << c.in.size();
    EXPECT_EQ(std::string(log_->path), c.path) << c.in.size();
  }

  // SetLogOutput2 formats the path and cuts it after 256 characters.
  SetLogOptions(log_, LOG_OPTION_OPEN_AND_CLOSE);
  EXPECT_EQ(SetLogOutput2(log_, LOG_OUTPUT_FILE, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, "%s-%d.txt", "run", 7),
            0);
  EXPECT_STREQ(log_->path, "run-7.txt");
  const std::string long300(300, 'q');
  SetLogOutput2(log_, LOG_OUTPUT_FILE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "%s",
                long300.c_str());
  EXPECT_EQ(std::string(log_->path), std::string(256, 'q'));
  EXPECT_EQ(SetLogOutput(nullptr, 1, "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            LOG_ERR_PARAM);
  EXPECT_EQ(SetLogOutputG(1, "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            LOG_ERR_PARAM);
}

TEST_F(LogOutputTest, KeywordsChooseTheOutput) {
  platform::SetEventLogSink([](const std::string&, WORD, const std::string&) {});
  SetLogOptions(log_, LOG_OPTION_CHANGE_TEST | LOG_OPTION_SET_OUTPUT_BY_FILENAME);
  struct Case {
    const char* path;
    int output;
    const char* rest;
  } cases[] = {{"#stdout#", LOG_OUTPUT_STDOUT, ""},
               {"#stderr#app", LOG_OUTPUT_STDERR, "app"},
               {"#syslog#MyApp", LOG_OUTPUT_SYSLOG, "MyApp"},
               {"#STDOUT#", LOG_OUTPUT_FILE, "#STDOUT#"}};
  for (const Case& c : cases) {
    SetLogOptions(log_, LOG_OPTION_CHANGE_TEST | LOG_OPTION_SET_OUTPUT_BY_FILENAME);
    testsupport::ScopedCurrentDir here(dir_.path());
    EXPECT_EQ(SetOutput(LOG_OUTPUT_FILE, c.path), 0) << c.path;
    EXPECT_EQ(log_->output, c.output) << c.path;
    EXPECT_STREQ(log_->path, c.rest);
    // Each is open at once; the event source is registered by SetLogOutput itself.
    EXPECT_EQ(IsLogOpened(log_), 1) << c.path;
  }
  EXPECT_TRUE(std::filesystem::exists(dir_ / "#STDOUT#"));
  // Without the option the keyword is a file name.
  SetLogOptions(log_, LOG_OPTION_CHANGE_TEST);
  EXPECT_EQ(SetOutput(LOG_OUTPUT_FILE, (dir_ / "#stdout#").string().c_str()), 0);
  EXPECT_EQ(log_->output, LOG_OUTPUT_FILE);
  platform::SetEventLogSink(nullptr);
}

TEST_F(LogOutputTest, StandardStreams) {
  SetLogOptions(log_, LOG_OPTION_OPEN_AND_CLOSE | LOG_OPTION_CHANGE_TEST);
  ASSERT_EQ(SetOutput(LOG_OUTPUT_STDOUT, ""), 0);
  EXPECT_EQ(log_->options, LOG_OPTION_OPEN_ONCE);
  EXPECT_EQ(IsLogOpened(log_), 1);
  EXPECT_EQ(log_->descriptor, 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "to stdout %d", 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout 1\r\n");

  ASSERT_EQ(SetOutput(LOG_OUTPUT_STDERR, ""), 0);
  EXPECT_EQ(log_->descriptor, 2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ErrorLog(log_, "f.c", 1, "to stderr"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\r\n");
}

// Points a descriptor at another open file for the guard's life, then puts the original back.
class ScopedRedirect {
 public:
  ScopedRedirect(int descriptor, int target) : descriptor_(descriptor), saved_(dup(descriptor)) {
    dup2(target, descriptor_);
  }
  ~ScopedRedirect() {
    dup2(saved_, descriptor_);
    close(saved_);
  }
  ScopedRedirect(const ScopedRedirect&) = delete;
  ScopedRedirect& operator=(const ScopedRedirect&) = delete;

 private:
  int descriptor_;
  int saved_;
};

// A line goes to the descriptor itself, past the host's stdio streams: when it fails, on a full
// device or on a pipe that nobody reads, the host's stdout or stderr keeps no error flag.
TEST_F(LogOutputTest, FailedStandardStreamLineLeavesStdioAlone) {
  struct Case {
    int output;
    std::FILE* stream;
    bool pipe;  // else /dev/full
  };
  const Case cases[] = {{LOG_OUTPUT_STDOUT, stdout, false},
                        {LOG_OUTPUT_STDOUT, stdout, true},
                        {LOG_OUTPUT_STDERR, stderr, false},
                        {LOG_OUTPUT_STDERR, stderr, true}};
  // A pipe without a reader would end the process with SIGPIPE.
  auto* previous = std::signal(SIGPIPE, SIG_IGN);
  for (const Case& c : cases) {
    ASSERT_EQ(SetOutput(c.output, ""), 0);
    int target = -1;
    if (c.pipe) {
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      close(ends[0]);
      target = ends[1];
    } else {
      target = open("/dev/full", O_WRONLY | O_CLOEXEC);
      ASSERT_GE(target, 0);
    }
    std::fflush(c.stream);
    std::clearerr(c.stream);
    int result = 0;
    {
      ScopedRedirect redirect(log_->descriptor, target);
      result = InfoLog(log_, "f.c", 1, "lost");
    }
    close(target);
    EXPECT_EQ(result, LOG_ERR_WRITE) << c.output << "/" << c.pipe;
    EXPECT_EQ(std::ferror(c.stream), 0) << c.output << "/" << c.pipe;
    std::clearerr(c.stream);
  }
  std::signal(SIGPIPE, previous);
}

TEST_F(LogOutputTest, EventLogTypesFollowTheLevel) {
  struct Event {
    std::string source;
    WORD type;
    std::string text;
  };
  std::vector<Event> events;
  platform::SetEventLogSink([&](const std::string& source, WORD type, const std::string& text) {
    events.push_back({source, type, text});
  });
  SetLogStyles(log_, LOG_STYLE_FORMAT, nullptr);
  // An empty source name registers nothing: lines are not written.
  ASSERT_EQ(SetOutput(LOG_OUTPUT_SYSLOG, ""), 0);
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "lost"), LOG_ERR_NOT_OPEN);
  ASSERT_EQ(SetOutput(LOG_OUTPUT_SYSLOG, "Tessel测试"), 0);
  EXPECT_EQ(log_->options, LOG_OPTION_OPEN_ONCE);
  for (int level : {0, 1, 2, 3, 4, 5, 9}) {
    EXPECT_EQ(WriteLog(log_, "f.c", 1, level, "level %d", level), 0);
  }
  const WORD types[] = {EVENTLOG_INFORMATION_TYPE, EVENTLOG_INFORMATION_TYPE, EVENTLOG_WARNING_TYPE,
                        EVENTLOG_ERROR_TYPE,       EVENTLOG_ERROR_TYPE,       EVENTLOG_ERROR_TYPE,
                        EVENTLOG_ERROR_TYPE};
  ASSERT_EQ(events.size(), 7u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].source, "Tessel测试");
    EXPECT_EQ(events[i].type, types[i]) << i;
  }
  EXPECT_EQ(events[2].text, "level 2");
  // A new output closes the event source first.
  HANDLE source = log_->osHandle;
  ASSERT_EQ(SetOutput(LOG_OUTPUT_STDOUT, ""), 0);
  EXPECT_FALSE(DeregisterEventSource(source));  // deregistered already
  platform::SetEventLogSink(nullptr);
}

TEST_F(LogOutputTest, FileLinesAreAppendedAfterOtherWriters) {
  const std::string path = (dir_ / "app.log").string();
  testsupport::WriteFileBytes(dir_ / "app.log", "old\r\n");
  LOG* other = CreateLogHandle();
  SetLogLevel(other, LOG_LEVEL_DEBUG);
  SetLogStyles(other, LOG_STYLE_FORMAT | LOG_STYLE_NEWLINE, nullptr);
  ASSERT_EQ(SetOutput(LOG_OUTPUT_FILE, path.c_str()), 0);
  ASSERT_EQ(SetLogOutput(other, LOG_OUTPUT_FILE, path.c_str(), nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr),
            0);
  EXPECT_EQ(IsLogOpened(log_), 1);
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "a1"), 0);
  EXPECT_EQ(InfoLog(other, "f.c", 1, "b1"), 0);
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "a2"), 0);
  DestroyLogHandle(other);
  EXPECT_EQ(ReadFileBytes(dir_ / "app.log"), "old\r\na1\r\nb1\r\na2\r\n");
}

TEST_F(LogOutputTest, OpenAndCloseAroundEveryLine) {
  const std::string path = (dir_ / "oc.log").string();
  SetLogOptions(log_, LOG_OPTION_OPEN_AND_CLOSE);
  ASSERT_EQ(SetOutput(LOG_OUTPUT_FILE, path.c_str()), 0);
  EXPECT_EQ(log_->openOnceFunc, nullptr);
  EXPECT_EQ(IsLogOpened(log_), 0);
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "one"), 0);
  EXPECT_EQ(IsLogOpened(log_), 0);
  std::filesystem::remove(path);
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "two"), 0);
  EXPECT_EQ(ReadFileBytes(path), "two\r\n");
  // With none of the open bits the file is never opened.
  SetLogOptions(log_, 0);
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "three"), LOG_ERR_NOT_OPEN);
  // Setting the output again then turns on the change test: the file is held open at once.
  ASSERT_EQ(SetOutput(LOG_OUTPUT_FILE, path.c_str()), 0);
  EXPECT_EQ(log_->options, LOG_OPTION_CHANGE_TEST);
  EXPECT_EQ(IsLogOpened(log_), 1);
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "four"), 0);
  EXPECT_EQ(ReadFileBytes(path), "two\r\nfour\r\n");
}

TEST_F(LogOutputTest, DeletedFileIsRecreatedWithinTheInterval) {
  const std::string path = (dir_ / "gone.log").string();
  ASSERT_EQ(SetOutput(LOG_OUTPUT_FILE, path.c_str()), 0);
  ASSERT_EQ(InfoLog(log_, "f.c", 1, "first"), 0);
  ASSERT_TRUE(std::filesystem::remove(path));
  // Within the next 10 lines the test finds the file gone and closes it; the line after that
  // creates it again.
  int line = 0;
  while (!std::filesystem::exists(path) && line < 12) {
    ASSERT_EQ(InfoLog(log_, "f.c", 1, "line %d", ++line), 0);
  }
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_LE(line, 11);
  EXPECT_EQ(ReadFileBytes(path), "line " + std::to_string(line) + "\r\n");
}

TEST_F(LogOutputTest, SwitchingThePathReopensAtOnce) {
  const std::string first = (dir_ / "first.log").string();
  const std::string second = (dir_ / "second.log").string();
  ASSERT_EQ(SetOutput(LOG_OUTPUT_FILE, first.c_str()), 0);
  InfoLog(log_, "f.c", 1, "in first");
  ASSERT_EQ(SetOutput(-1, second.c_str()), 0);
  EXPECT_EQ(log_->output, LOG_OUTPUT_FILE);
  EXPECT_EQ(IsLogOpened(log_), 1);
  EXPECT_TRUE(std::filesystem::exists(second));
  InfoLog(log_, "f.c", 1, "in second");
  EXPECT_EQ(ReadFileBytes(first), "in first\r\n");
  EXPECT_EQ(ReadFileBytes(second), "in second\r\n");
  // An unknown kind is stored and keeps the function set.
  ASSERT_EQ(SetOutput(7, second.c_str()), 0);
  EXPECT_EQ(log_->output, 7);
  EXPECT_EQ(log_->writeFunc, &WriteLogFile);
  LOG* fresh = CreateLogHandle();
  SetLogLevel(fresh, LOG_LEVEL_DEBUG);
  EXPECT_EQ(SetLogOutput(fresh, 7, "x", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(InfoLog(fresh, "f.c", 1, "vanishes"), 0);
  DestroyLogHandle(fresh);
}

ssize_t FailingWrite(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

TEST_F(LogOutputTest, FileFailures) {
  // A folder that does not exist: 1000 attempts, then -22; the output stays installed.
  const std::string missing = (dir_ / "no" / "such" / "app.log").string();
  EXPECT_EQ(SetOutput(LOG_OUTPUT_FILE, missing.c_str()), LOG_ERR_OPEN);
  EXPECT_EQ(log_->output, LOG_OUTPUT_FILE);
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "x"), LOG_ERR_OPEN);
  std::filesystem::create_directories(dir_ / "no" / "such");
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "now"), 0);
  EXPECT_EQ(ReadFileBytes(missing), "now\r\n");

  // A full disk: the write fails with -23 and the next line tries again.
  {
    platform::ScopedSystemCall<decltype(platform::SystemCalls::write)> full(
        &platform::SystemCalls::write, &FailingWrite);
    EXPECT_EQ(InfoLog(log_, "f.c", 1, "lost"), LOG_ERR_WRITE);
  }
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "again"), 0);
  EXPECT_EQ(ReadFileBytes(missing), "now\r\nagain\r\n");

  // An empty file path writes nothing and calls nothing.
  ASSERT_EQ(SetOutput(LOG_OUTPUT_FILE, ""), 0);
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "x"), 0);
}

int g_callbackOpens = 0;
int CallbackOpen(LOG* log, const char*, void**) {
  ++g_callbackOpens;
  return SetOpenFlag(log, 1);
}
int CallbackWrite(LOG*, void**, int, const char*, int, int*) { return 0; }

TEST_F(LogOutputTest, CallbackFunctions) {
  g_callbackOpens = 0;
  ASSERT_EQ(SetLogOutput(log_, LOG_OUTPUT_CALLBACK, "cb", CallbackOpen, nullptr, CallbackWrite,
                         nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(g_callbackOpens, 1);
  EXPECT_EQ(IsLogOpened(log_), 1);
  ASSERT_EQ(SetLogOutputFuncDirectly(log_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(log_->writeFunc, nullptr);
  EXPECT_EQ(log_->output, LOG_OUTPUT_CALLBACK);
  EXPECT_EQ(SetLogOutputFuncDirectly(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            LOG_ERR_PARAM);
  EXPECT_EQ(SetLogOutputFuncDirectlyG(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            LOG_ERR_PARAM);
}

}  // namespace
