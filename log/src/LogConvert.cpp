// Keyword converters: configuration words as a host reads them from its own files => the numbers
// the setters take, and a level number => its name. Every comparison is exact and case-sensitive
// and a text holds exactly one keyword. Threading: no state.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "LogHandle.h"

const char kLogLevelNames[6][6] = {"DEBUG", "INFO", "WARN", "ERROR", "FATAL", "NOLOG"};

namespace {

struct Keyword {
  const char* text;
  int value;
};

constexpr Keyword kOutputs[] = {{"STDOUT", LOG_OUTPUT_STDOUT},
                                {"STDERR", LOG_OUTPUT_STDERR},
                                {"SYSLOG", LOG_OUTPUT_SYSLOG},
                                {"FILE", LOG_OUTPUT_FILE},
                                {"CALLBACK", LOG_OUTPUT_CALLBACK}};

constexpr Keyword kLevels[] = {{"DEBUG", LOG_LEVEL_DEBUG}, {"INFO", LOG_LEVEL_INFO},
                               {"WARN", LOG_LEVEL_WARN},   {"ERROR", LOG_LEVEL_ERROR},
                               {"FATAL", LOG_LEVEL_FATAL}, {"NOLOG", LOG_LEVEL_NOLOG}};

constexpr Keyword kStyles[] = {{"DATE", LOG_STYLE_DATE},
                               {"DATETIME", LOG_STYLE_DATETIME},
                               {"DATETIMEMS", LOG_STYLE_DATETIMEMS},
                               {"LOGLEVEL", LOG_STYLE_LOGLEVEL},
                               {"PID", LOG_STYLE_PID},
                               {"TID", LOG_STYLE_TID},
                               {"SOURCE", LOG_STYLE_SOURCE},
                               {"FORMAT", LOG_STYLE_FORMAT},
                               {"NEWLINE", LOG_STYLE_NEWLINE},
                               {"CUSTLABEL1", LOG_STYLE_CUSTLABEL1},
                               {"CUSTLABEL2", LOG_STYLE_CUSTLABEL2},
                               {"CUSTLABEL3", LOG_STYLE_CUSTLABEL3}};

constexpr Keyword kOptions[] = {{"OPEN_AND_CLOSE", LOG_OPTION_OPEN_AND_CLOSE},
                                {"CHANGE_TEST", LOG_OPTION_CHANGE_TEST},
                                {"OPEN_ONCE", LOG_OPTION_OPEN_ONCE},
                                {"SET_OUTPUT_BY_FILENAME", LOG_OPTION_SET_OUTPUT_BY_FILENAME},
                                {"FILENAME_APPEND_DOT_LOG", LOG_OPTION_FILENAME_APPEND_DOT_LOG}};

constexpr Keyword kRotateModes[] = {{"NONE", LOG_ROTATEMODE_NONE},
                                    {"SIZE", LOG_ROTATEMODE_SIZE},
                                    {"PER_DAY", LOG_ROTATEMODE_PER_DAY},
                                    {"PER_HOUR", LOG_ROTATEMODE_PER_HOUR}};

// The first keyword equal to the whole text; *value stays untouched when none is.
template <std::size_t N>
int Convert(const Keyword (&table)[N], const char* text, int* value) {
  if (text == nullptr || value == nullptr) return LOG_ERR_PARAM;
  for (const Keyword& keyword : table) {
    if (std::strcmp(text, keyword.text) == 0) {
      *value = keyword.value;
      return 0;
    }
  }
  return LOG_ERR_PARAM;
}

}  // namespace

extern "C" {

ZULOG_API int ConvertLogOutput_atoi(const char* text, int* value) {
  return Convert(kOutputs, text, value);
}

ZULOG_API int ConvertLogLevel_atoi(const char* text, int* value) {
  return Convert(kLevels, text, value);
}

ZULOG_API int ConvertLogLevel_itoa(int level, const char** name) {
  if (name == nullptr || level < LOG_LEVEL_DEBUG || level > LOG_LEVEL_NOLOG) return LOG_ERR_PARAM;
  *name = kLogLevelNames[level];
  return 0;
}

ZULOG_API int ConvertLogStyle_atol(const char* text, int* value) {
  return Convert(kStyles, text, value);
}

ZULOG_API int ConvertLogOption_atol(const char* text, int* value) {
  return Convert(kOptions, text, value);
}

ZULOG_API int ConvertLogRotateMode_atoi(const char* text, int* value) {
  return Convert(kRotateModes, text, value);
}

// "16MB" => 16777216; "100B" => 100 (the number's reading stops at the B); "1gb" => 1.
// The arithmetic is 32-bit and wraps, as a 32-bit long would: "4GB" => 0, which is refused.
ZULOG_API int ConvertBufferSize_atol(const char* text, int* value) {
  if (text == nullptr || value == nullptr) return LOG_ERR_PARAM;
  // The leading number as a 32-bit atol reads it: out-of-range numbers saturate.
  long long read = std::strtoll(text, nullptr, 10);
  if (read > INT32_MAX) read = INT32_MAX;
  if (read < INT32_MIN) read = INT32_MIN;
  auto number = static_cast<std::uint32_t>(static_cast<std::int32_t>(read));
  std::size_t length = std::strlen(text);
  int shift = 0;
  if (length >= 3) {
    const char* suffix = text + length - 2;
    if (std::strcmp(suffix, "GB") == 0) {
      shift = 30;
    } else if (std::strcmp(suffix, "MB") == 0) {
      shift = 20;
    } else if (std::strcmp(suffix, "KB") == 0) {
      shift = 10;
    }
  }
  *value = static_cast<int>(static_cast<std::uint32_t>(number << shift));
  return *value != 0 ? 0 : LOG_ERR_PARAM;
}

}  // extern "C"
