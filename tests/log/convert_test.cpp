// Keyword converters and the option setters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../log/src/LogHandle.h"

namespace {

using Converter = int (*)(const char*, int*);

// One row of the keyword table: the converter to call, its input and the value it must store.
struct KeywordCase {
  Converter convert;
  const char* text;
  int value;  // -1: no keyword, out stays untouched
};

TEST(LogConvertTest, KeywordTables) {
  // Matching is exact and case-sensitive: lower case, a trailing space, an empty text and keywords
  // joined by a separator are all rejected. Each style keyword maps to a single bit, from 1 to
  // 2048.
  const KeywordCase cases[] = {
      {ConvertLogOutput_atoi, "STDOUT", 1},
      {ConvertLogOutput_atoi, "STDERR", 2},
      {ConvertLogOutput_atoi, "SYSLOG", 3},
      {ConvertLogOutput_atoi, "FILE", 11},
      {ConvertLogOutput_atoi, "CALLBACK", 21},
      {ConvertLogOutput_atoi, "file", -1},
      {ConvertLogLevel_atoi, "DEBUG", 0},
      {ConvertLogLevel_atoi, "INFO", 1},
      {ConvertLogLevel_atoi, "WARN", 2},
      {ConvertLogLevel_atoi, "ERROR", 3},
      {ConvertLogLevel_atoi, "FATAL", 4},
      {ConvertLogLevel_atoi, "NOLOG", 5},
      {ConvertLogLevel_atoi, "debug", -1},
      {ConvertLogLevel_atoi, "INFO ", -1},
      {ConvertLogStyle_atol, "DATE", 1},
      {ConvertLogStyle_atol, "DATETIME", 2},
      {ConvertLogStyle_atol, "DATETIMEMS", 4},
      {ConvertLogStyle_atol, "LOGLEVEL", 8},
      {ConvertLogStyle_atol, "PID", 16},
      {ConvertLogStyle_atol, "TID", 32},
      {ConvertLogStyle_atol, "SOURCE", 64},
      {ConvertLogStyle_atol, "FORMAT", 128},
      {ConvertLogStyle_atol, "NEWLINE", 256},
      {ConvertLogStyle_atol, "CUSTLABEL1", 512},
      {ConvertLogStyle_atol, "CUSTLABEL2", 1024},
      {ConvertLogStyle_atol, "CUSTLABEL3", 2048},
      {ConvertLogStyle_atol, "DATE|PID", -1},
      {ConvertLogStyle_atol, "DATE,PID", -1},
      {ConvertLogStyle_atol, "CALLBACK", -1},
      {ConvertLogOption_atol, "OPEN_AND_CLOSE", 1},
      {ConvertLogOption_atol, "CHANGE_TEST", 2},
      {ConvertLogOption_atol, "OPEN_ONCE", 4},
      {ConvertLogOption_atol, "SET_OUTPUT_BY_FILENAME", 8},
      {ConvertLogOption_atol, "FILENAME_APPEND_DOT_LOG", 16},
      {ConvertLogOption_atol, "", -1},
      {ConvertLogRotateMode_atoi, "NONE", 0},
      {ConvertLogRotateMode_atoi, "SIZE", 1},
      {ConvertLogRotateMode_atoi, "PER_DAY", 2},
      {ConvertLogRotateMode_atoi, "PER_HOUR", 3},
      {ConvertLogRotateMode_atoi, "PER_MINUTE", -1},
  };
  for (const KeywordCase& c : cases) {
    // 777 is a marker that every rejected text must leave in place, so a converter that writes out
    // before failing is caught.
    int out = 777;
    int r = c.convert(c.text, &out);
    if (c.value < 0) {
      EXPECT_EQ(r, LOG_ERR_PARAM) << c.text;
      EXPECT_EQ(out, 777) << c.text;
    } else {
      EXPECT_EQ(r, 0) << c.text;
      EXPECT_EQ(out, c.value) << c.text;
    }
  }
  int out = 0;
  // A null text is rejected as well.
  EXPECT_EQ(ConvertLogLevel_atoi(nullptr, &out), LOG_ERR_PARAM);
}

TEST(LogConvertTest, LevelNames) {
  const char* expected[] = {"DEBUG", "INFO", "WARN", "ERROR", "FATAL", "NOLOG"};
  // Levels 0 to 5 index the names in order. Both 6 and -1 fall outside that range and leave the
  // pointer as it was.
  for (int level = 0; level <= 5; ++level) {
    const char* name = nullptr;
    EXPECT_EQ(ConvertLogLevel_itoa(level, &name), 0);
    EXPECT_STREQ(name, expected[level]);
  }
  const char* untouched = "x";
  EXPECT_EQ(ConvertLogLevel_itoa(6, &untouched), LOG_ERR_PARAM);
  EXPECT_EQ(ConvertLogLevel_itoa(-1, &untouched), LOG_ERR_PARAM);
  EXPECT_STREQ(untouched, "x");
}

TEST(LogConvertTest, BufferSizeTexts) {
  struct Case {
    const char* text;
    int value;
    int result;
  };
  // The suffix multiplies by 1024, 1048576 or 1073741824 in 32 bits. 2GB is 2^31 and turns
  // negative. 4GB is 2^32 and wraps to 0, which is rejected like any zero result. A negative
  // result such as -1024 is accepted.
  const Case cases[] = {
      {"16MB", 16777216, 0},
      {"512KB", 524288, 0},
      {"2048", 2048, 0},
      {"100B", 100, 0},
      {"1GB", 1073741824, 0},
      {"2GB", static_cast<int>(0x80000000u), 0},  // wraps to a negative 32-bit value
      {"3GB", static_cast<int>(0xC0000000u), 0},
      {"4GB", 0, LOG_ERR_PARAM},  // wraps to 0
      {"4097MB", 1048576, 0},     // 4097 << 20 keeps its low 32 bits
      {"0KB", 0, LOG_ERR_PARAM},
      {"abc", 0, LOG_ERR_PARAM},
      {"", 0, LOG_ERR_PARAM},
      {"1gb", 1, 0},             // lower case is no suffix
      {"MB", 0, LOG_ERR_PARAM},  // too short for a suffix; no number
      {"-1KB", -1024, 0},
      {"99999999999", 2147483647, 0},  // a 32-bit atol saturates
  };
  for (const Case& c : cases) {
    // Unlike the keyword converters, this one writes out even when it fails: every failing row
    // expects 0, not 777.
    int out = 777;
    EXPECT_EQ(ConvertBufferSize_atol(c.text, &out), c.result) << c.text;
    EXPECT_EQ(out, c.value) << c.text;
  }
}

TEST(LogConvertTest, OptionSettersResetTheChangeTest) {
  LOG* log = CreateLogHandle();
  // Filling the stat block with 0xAB lets the test show that the setter clears it; st_size 0 is
  // the proof.
  std::memset(&log->fileStatus, 0xAB, sizeof(log->fileStatus));
  EXPECT_EQ(SetLogFileChangeTest(log, 3), 0);
  EXPECT_EQ(log->changeTestInterval, 3);
  EXPECT_EQ(log->changeTestCountdown, 3);
  EXPECT_EQ(log->fileStatus.st_size, 0);

  std::memset(&log->fileStatus, 0xAB, sizeof(log->fileStatus));
  EXPECT_EQ(SetLogOptions(log, LOG_OPTION_OPEN_ONCE | 64), 0);  // stored unchecked
  EXPECT_EQ(log->options, LOG_OPTION_OPEN_ONCE | 64);
  EXPECT_EQ(log->changeTestInterval, 10);  // the interval is set after the options
  EXPECT_EQ(log->changeTestCountdown, 10);
  EXPECT_EQ(log->fileStatus.st_size, 0);

  // The G twins act on the handle set for this thread. The slot is cleared before the handle is
  // destroyed, so the thread is not left pointing at a freed handle.
  SetGlobalLOG(log);
  EXPECT_EQ(SetLogFileChangeTestG(7), 0);
  EXPECT_EQ(SetLogOptionsG(LOG_OPTION_CHANGE_TEST), 0);
  // SetLogOptionsG replaces the options outright, dropping OPEN_ONCE and bit 64 from the earlier
  // call.
  EXPECT_EQ(log->options, LOG_OPTION_CHANGE_TEST);
  SetGlobalLOG(nullptr);
  DestroyLogHandle(log);
}

}  // namespace
