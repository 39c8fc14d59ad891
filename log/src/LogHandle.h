// The log handle record and the library's internal functions, shared by its source files.
//
// Which file defines what:
//   LogHandle.cpp  CreateLogHandle(G), DestroyLogHandle(G), GetGlobalLOG, SetGlobalLOG,
//                  SetOpenFlag, IsLogOpened, GetLogLevel, _LOG_VERSION_1_0_8, CreateRotateLock,
//                  CloseOpenOutput
//   LogBuffer.cpp  ResizeLogBuffer, ResetLogBuffer, SetLogBufferSize(G), SetHexLogBufferSize(G),
//                  GetLogBuffer, GetHexLogBuffer, FormatLogBuffer(V), MemcatLogBuffer
//   LogWrite.cpp   WriteLogBase, SendLogLine, ClearLogLineTime, IsLogLineSuppressed, the writers
//                  WriteLog ... FatalLog with their G and _VALIST forms, SetLogLevel(G),
//                  SetFilterLogFunc(G)
//   LogOptions.cpp SetLogOptions(G), SetLogFileChangeTest(G)
//   LogConvert.cpp the keyword converters and kLogLevelNames
//   LogOutput*.cpp SetLogOutput(G), SetLogOutput2, SetLogOutputFuncDirectly(G), ExpandPathFilename
//                  and the built-in output functions (OpenLogFile ... ChangeTestLogFile)
//   LogStyle*.cpp  SetLogStyles(G), SetLogStyleFuncDirectly(G), SetLogCustLabel(G),
//                  FormatLogStyles and the AppendStyle* steps
//   LogRotate*.cpp the rotation setters (G) and RotateLogFileBySize/PerDay/PerHour
//   LogHex*.cpp    the hex writers (G) and WriteHexLogBase
//
// Threading: a handle is used by one thread at a time; nothing here locks.
#pragma once

#include <sys/stat.h>

#include <cstdarg>

#include "log/LogHost.h"
#include "log/zulog.h"
#include "platform/Win32.h"

namespace zulog {

inline constexpr int kPathMax = 256;       // characters of a path, without its zero
inline constexpr int kLabelMax = 32;       // characters of a custom label, without its zero
inline constexpr int kStyleStepsMax = 31;  // room in the style step list
inline constexpr int kLineBufferMax = 16384;
inline constexpr int kLineBufferSize = 1024;
inline constexpr int kHexBufferMax = 16777216;
inline constexpr int kHexBufferSize = 1048576;
inline constexpr int kChangeTestInterval = 10;
inline constexpr int kMaxFileNumber = 99999999;
inline constexpr int kPressureFactor = 2;

// The rotation lock: one machine-wide mutex shared by every handle of every process.
inline constexpr const wchar_t* kRotateLockName = L"Global\\LOGLIB_ROTATELOCK";

}  // namespace zulog

// A broken-down local time, in the order of the C library's tm: month 0-11, year - 1900;
// day 0 means "not filled".
struct LogTimeFields {
  int second;
  int minute;
  int hour;
  int day;
  int month;
  int year;
  int weekday;
  int yearDay;
  int isDst;
};

// A clock reading: `seconds` is the C library's time as a 32-bit value (0 = not read yet).
struct LogClock {
  int seconds;
  int micros;
  LogTimeFields fields;
};

// The last date texts and the second they belong to.
struct LogDateCache {
  int seconds;
  int micros;
  LogTimeFields fields;  // not filled
  char date[11];         // "YYYY-MM-DD"
  int dateLength;
  char dateTime[20];  // "YYYY-MM-DD hh:mm:ss"
  int dateTimeLength;
};

// The last process or thread id and its text "%u:".
struct LogIdCache {
  unsigned int value;
  char text[12];
  int length;
};

// The log handle. Zero-filled at creation; CreateLogHandle sets the defaults noted here.
struct LOG {
  int output;                        // LOG_OUTPUT_*, 0 = none
  char path[zulog::kPathMax + 1];    // file path or event-source name
  LogOpenFunc openOnceFunc;          // opens an output that is held open
  LogOpenFunc openFunc;              // opens the output before each line
  LogWriteFunc writeFunc;            // writes one line
  LogChangeTestFunc changeTestFunc;  // tests whether the open file still is the path's file
  LogCloseFunc closeFunc;            // closes the output after each line
  LogCloseFunc closeOnceFunc;        // closes an output that was opened once
  void* openContext;                 // a callback output's own word; its address is passed
  void* testContext;                 // a callback output's own word for the change test
  int descriptor;                    // 1 or 2 for the standard streams
  HANDLE osHandle;                   // open file or event source
  char opened;                       // 1 while the output is open
  int level;                         // lowest level written; LOG_LEVEL_NOLOG
  LogFilterFunc filterFunc;
  int styles;              // LOG_STYLE_*
  LogStyleFunc styleFunc;  // FormatLogStyles
  LogStyleFunc styleSteps[zulog::kStyleStepsMax];
  int stepCount;
  int options;              // LOG_OPTION_*; LOG_OPTION_CHANGE_TEST
  int changeTestInterval;   // 10
  int changeTestCountdown;  // 10
  struct stat fileStatus;   // of the last size check
  char custLabel1[zulog::kLabelMax + 1];
  char custLabel2[zulog::kLabelMax + 1];
  char custLabel3[zulog::kLabelMax + 1];
  int rotateMode;      // LOG_ROTATEMODE_*
  int rotateSize;      // bytes; 0 = not set
  int nextFileNumber;  // 1
  int maxFileNumber;   // 99999999
  int pressureFactor;  // 2
  int skipCount;       // lines before the next size check
  LogRotateFunc afterRotateFunc;
  LogRotateFunc beforeRotateFunc;
  LOGBUF lineBuffer;  // maximum 16384, size 1024
  LOGBUF hexBuffer;   // maximum 16 MiB, size 1 MiB
  LogClock lineTime;  // read once per line, cleared after it
  LogDateCache dateCache;
  LogIdCache pidCache;
  LogIdCache tidCache;
  LogClock lastRotatePeriod;  // PER_DAY / PER_HOUR
  HANDLE rotateLock;          // the named machine-wide mutex
};

// ---- LogHandle.cpp ----
// Opens the handle's rotation lock; 0, or LOG_ERR_LOCK when the mutex cannot be had.
int CreateRotateLock(LOG* log);
// Closes the output when it is open, whatever the options are now, so that no file or event
// source stays open once the handle lets go of it: the close-once function when there is one,
// else the per-line close. The close function's result; 0 when nothing was open or no function
// is set. The opened flag is what the close function left.
int CloseOpenOutput(LOG* log);

// ---- LogBuffer.cpp ----
// Sets the maximum (unless -1) and resizes the block (unless size is -1), keeping the text before
// the write position. 0, LOG_ERR_PARAM (null buffer, size below 2), LOG_ERR_ALLOC (the old block
// and all fields stay).
int ResizeLogBuffer(LOGBUF* buffer, int maximum, int size);
// Starts a new text: write position = base, remaining = size - 2.
void ResetLogBuffer(LOGBUF* buffer);

// ---- LogWrite.cpp ----
// Hands a built text to the output as a line: filter, open, write, change test or close, and for
// a file output the rotation step. 0 or the first nonzero result on the way. The caller clears the
// line time afterwards (ClearLogLineTime).
int SendLogLine(LOG* log, int level, const char* text, int length);
// Forgets the clock reading of the line just ended, so that the next line reads the clock again.
void ClearLogLineTime(LOG* log);

// Clears the line time however the line ends.
class LineTimeGuard {
 public:
  explicit LineTimeGuard(LOG* log) : log_(log) {}
  ~LineTimeGuard() { ClearLogLineTime(log_); }
  LineTimeGuard(const LineTimeGuard&) = delete;
  LineTimeGuard& operator=(const LineTimeGuard&) = delete;

 private:
  LOG* log_;
};

// ---- LogConvert.cpp ----
// Level names in level order, shared by the converters and the LOGLEVEL column.
extern const char kLogLevelNames[6][6];

// ---- LogStyle*.cpp ----
// The default style function: runs the style step list in order; the first nonzero step result
// is returned.
int FormatLogStyles(LOG* log, LOGBUF* buffer, const char* sourceFile, int sourceLine, int level,
                    const char* format, va_list args);

// ---- LogOutput*.cpp ----
// Replaces each "$NAME$" in `path` (at most 256 characters, changed in place) by the variable's
// value; 0, or LOG_ERR_PARAM (unmatched "$", unset variable, result over 256 characters).
int ExpandPathFilename(char* path);
int OpenLogFile(LOG* log, const char* path, void** context);
int WriteLogFile(LOG* log, void** context, int level, const char* text, int length, int* written);
int CloseLogFile(LOG* log, void** context);
int OpenLogSyslog(LOG* log, const char* path, void** context);
int WriteLogSyslog(LOG* log, void** context, int level, const char* text, int length, int* written);
int CloseLogSyslog(LOG* log, void** context);
int WriteStdLog(LOG* log, void** context, int level, const char* text, int length, int* written);
int ChangeTestLogFile(LOG* log, void** testContext);

// ---- LogRotate*.cpp ----
// Called by the write path after a line of a FILE output; 0, a close-once failure or
// LOG_ERR_LOCK. `lineLength` is the written-count of the line just written.
int RotateLogFileBySize(LOG* log, int lineLength);
int RotateLogFilePerDay(LOG* log);
int RotateLogFilePerHour(LOG* log);

// ---- LogHex*.cpp ----
int WriteHexLogBase(LOG* log, const char* sourceFile, int sourceLine, int level, const void* block,
                    int length, const char* format, va_list args);
