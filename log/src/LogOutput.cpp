// Setting a handle's output: the path (with "$NAME$" environment variables, the "#stdout#"-style
// keywords and the ".log" suffix), the function set chosen by output kind and options, and the
// immediate open of outputs that are held open. Threading: one thread per handle.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LogHandle.h"

namespace {

constexpr int kOpenOnceOptions = LOG_OPTION_CHANGE_TEST | LOG_OPTION_OPEN_ONCE;
constexpr int kKeywordLength = 8;

// Copies at most 256 characters of `path` (null: none) into a zero-filled 257-byte buffer.
void CopyPath(char* to, const char* path) {
  std::memset(to, 0, zulog::kPathMax + 1);
  if (path != nullptr) std::strncpy(to, path, zulog::kPathMax);
}

// "#stdout#app" => "app" and LOG_OUTPUT_STDOUT; likewise "#stderr#", "#syslog#" (exact case).
// Returns the output unchanged when the path starts with none of them.
int TakeOutputKeyword(char* path, int output) {
  static constexpr struct {
    const char* keyword;
    int output;
  } kKeywords[] = {{"#stdout#", LOG_OUTPUT_STDOUT},
                   {"#stderr#", LOG_OUTPUT_STDERR},
                   {"#syslog#", LOG_OUTPUT_SYSLOG}};
  for (const auto& entry : kKeywords) {
    if (std::strncmp(path, entry.keyword, kKeywordLength) == 0) {
      std::memmove(path, path + kKeywordLength, std::strlen(path + kKeywordLength) + 1);
      return entry.output;
    }
  }
  return output;
}

// The standard streams and the event log are held open whatever the options said.
void ForceOpenOnce(LOG* log) {
  log->options &= ~(LOG_OPTION_OPEN_AND_CLOSE | LOG_OPTION_CHANGE_TEST);
  log->options |= LOG_OPTION_OPEN_ONCE;
}

void SetFunctions(LOG* log, LogOpenFunc openOnce, LogOpenFunc open, LogWriteFunc write,
                  LogChangeTestFunc changeTest, LogCloseFunc close, LogCloseFunc closeOnce) {
  log->openOnceFunc = openOnce;
  log->openFunc = open;
  log->writeFunc = write;
  log->changeTestFunc = changeTest;
  log->closeFunc = close;
  log->closeOnceFunc = closeOnce;
}

// Installs the function set of a built-in output kind; other kinds keep the functions they have.
void InstallOutput(LOG* log, int output, LogOpenFunc openOnce, LogOpenFunc open, LogWriteFunc write,
                   LogChangeTestFunc changeTest, LogCloseFunc close, LogCloseFunc closeOnce) {
  log->output = output;
  switch (output) {
    case LOG_OUTPUT_STDOUT:
    case LOG_OUTPUT_STDERR:
      SetFunctions(log, nullptr, nullptr, WriteStdLog, nullptr, nullptr, nullptr);
      log->descriptor = output == LOG_OUTPUT_STDOUT ? 1 : 2;
      ForceOpenOnce(log);
      log->opened = 1;
      break;
    case LOG_OUTPUT_SYSLOG:
      SetFunctions(log, OpenLogSyslog, nullptr, WriteLogSyslog, nullptr, nullptr, CloseLogSyslog);
      ForceOpenOnce(log);
      log->opened = 0;
      break;
    case LOG_OUTPUT_FILE:
      if ((log->options & kOpenOnceOptions) != 0) {
        SetFunctions(log, OpenLogFile, nullptr, WriteLogFile, ChangeTestLogFile, nullptr,
                     CloseLogFile);
      } else {
        SetFunctions(log, nullptr, OpenLogFile, WriteLogFile, nullptr, CloseLogFile, nullptr);
      }
      log->opened = 0;
      break;
    case LOG_OUTPUT_CALLBACK:
      SetFunctions(log, openOnce, open, write, changeTest, close, closeOnce);
      log->opened = 0;
      break;
    default:
      break;
  }
}

}  // namespace

int ExpandPathFilename(char* path) {
  char* dollar = std::strchr(path, '$');
  while (dollar != nullptr) {
    char* end = std::strchr(dollar + 1, '$');
    if (end == nullptr) return LOG_ERR_PARAM;
    char name[zulog::kPathMax + 1];
    std::size_t nameLength = static_cast<std::size_t>(end - dollar - 1);
    std::memcpy(name, dollar + 1, nameLength);
    name[nameLength] = '\0';
    const char* value = std::getenv(name);
    if (value == nullptr) return LOG_ERR_PARAM;
    std::size_t valueLength = std::strlen(value);
    std::size_t oldLength = std::strlen(path);
    if (oldLength - nameLength - 2 + valueLength > static_cast<std::size_t>(zulog::kPathMax)) {
      return LOG_ERR_PARAM;
    }
    // "a$B$c" => "a" + value + "c": move the tail behind the closing "$" into place first.
    std::memmove(dollar + valueLength, end + 1, std::strlen(end + 1) + 1);
    std::memcpy(dollar, value, valueLength);
    dollar = std::strchr(dollar + valueLength, '$');
  }
  return 0;
}

extern "C" {

ZULOG_API int SetLogOutputFuncDirectly(LOG* log, LogOpenFunc openOnce, LogOpenFunc open,
                                       LogWriteFunc write, LogChangeTestFunc changeTest,
                                       LogCloseFunc close, LogCloseFunc closeOnce) {
  if (log == nullptr) return LOG_ERR_PARAM;
  SetFunctions(log, openOnce, open, write, changeTest, close, closeOnce);
  return 0;
}

ZULOG_API int SetLogOutputFuncDirectlyG(LogOpenFunc openOnce, LogOpenFunc open, LogWriteFunc write,
                                        LogChangeTestFunc changeTest, LogCloseFunc close,
                                        LogCloseFunc closeOnce) {
  return SetLogOutputFuncDirectly(GetGlobalLOG(), openOnce, open, write, changeTest, close,
                                  closeOnce);
}

ZULOG_API int SetLogOutput(LOG* log, int output, const char* path, LogOpenFunc openOnce,
                           LogOpenFunc open, LogWriteFunc write, LogChangeTestFunc changeTest,
                           LogCloseFunc close, LogCloseFunc closeOnce) {
  if (log == nullptr) return LOG_ERR_PARAM;
  char work[zulog::kPathMax + 1];
  CopyPath(work, path);
  if (work[0] != '\0' && output != LOG_OUTPUT_CALLBACK) {
    int r = ExpandPathFilename(work);
    if (r != 0) return r;
  }
  if ((log->options & LOG_OPTION_SET_OUTPUT_BY_FILENAME) != 0) {
    output = TakeOutputKeyword(work, output);
  }
  if (output == LOG_OUTPUT_FILE && (log->options & LOG_OPTION_FILENAME_APPEND_DOT_LOG) != 0) {
    std::size_t length = std::strlen(work);
    if (length + 4 > static_cast<std::size_t>(zulog::kPathMax)) return LOG_ERR_PARAM;
    std::memcpy(work + length, ".log", 5);
  }
  // The output that is open now is closed before the new one is installed, also when the options
  // changed since it was opened: the handle forgets its file or event source below. A failed
  // close does not keep the new output out.
  CloseOpenOutput(log);
  if ((log->options & (LOG_OPTION_OPEN_AND_CLOSE | kOpenOnceOptions)) == 0) {
    log->options |= LOG_OPTION_CHANGE_TEST;
  }
  std::memcpy(log->path, work, sizeof(work));
  if (output != -1) {
    InstallOutput(log, output, openOnce, open, write, changeTest, close, closeOnce);
  }
  if ((log->options & kOpenOnceOptions) != 0 && log->openOnceFunc != nullptr) {
    return log->openOnceFunc(log, log->path, &log->openContext);
  }
  return 0;
}

ZULOG_API int SetLogOutputG(int output, const char* path, LogOpenFunc openOnce, LogOpenFunc open,
                            LogWriteFunc write, LogChangeTestFunc changeTest, LogCloseFunc close,
                            LogCloseFunc closeOnce) {
  return SetLogOutput(GetGlobalLOG(), output, path, openOnce, open, write, changeTest, close,
                      closeOnce);
}

ZULOG_API int SetLogOutput2(LOG* log, int output, LogOpenFunc openOnce, LogOpenFunc open,
                            LogWriteFunc write, LogChangeTestFunc changeTest, LogCloseFunc close,
                            LogCloseFunc closeOnce, const char* pathFormat, ...) {
  char path[zulog::kPathMax + 1] = {};
  if (pathFormat != nullptr) {
    va_list args;
    va_start(args, pathFormat);
    std::vsnprintf(path, sizeof(path), pathFormat, args);
    va_end(args);
  }
  return SetLogOutput(log, output, path, openOnce, open, write, changeTest, close, closeOnce);
}

}  // extern "C"
