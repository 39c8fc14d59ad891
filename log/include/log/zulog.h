/* The logging library's C API: log handles and the per-thread default handle, outputs, levels,
 * line styles, options, custom labels, rotation, hex dumps and keyword converters.
 *
 * Every function returns 0 or a negative LOG_ERR_* code unless its comment says otherwise.
 * Each operation on a handle that a caller may want on the calling thread's default handle has
 * a twin whose name ends in G: it takes the same arguments without the handle and returns
 * LOG_ERR_PARAM when the thread has no default handle.
 *
 * Threading: a handle has no lock of its own, so one handle is used by one thread at a time; the
 * default handle is per thread. Only file rotation takes a lock, a named mutex shared by every
 * handle of every process on the machine.
 *
 * The header is plain C and may be included from C and C++. */
#ifndef ZULOG_ZULOG_H
#define ZULOG_ZULOG_H

#include <stdarg.h>

#if defined(__GNUC__)
#define ZULOG_API __attribute__((visibility("default")))
#else
#define ZULOG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results ---------------------------------------------------------------------------- */

#define LOG_ERR_NOT_OPEN -1     /* a write while the output is not open */
#define LOG_ERR_ALLOC -11       /* a buffer block cannot be allocated or grown */
#define LOG_ERR_LOCK -12        /* the rotation lock cannot be created or taken, or no file status */
#define LOG_ERR_BUFFER_FULL -13 /* text does not fit into a buffer at its maximum size */
#define LOG_ERR_PARAM -14       /* null handle, argument out of range, unknown keyword, ... */
#define LOG_ERR_OPEN -22        /* the file cannot be opened or the event source registered */
#define LOG_ERR_WRITE -23       /* the file or stream write failed */

/* ---- Levels: a line is written when its level is at least the handle's level ---------------- */

#define LOG_LEVEL_DEBUG 0
#define LOG_LEVEL_INFO 1
#define LOG_LEVEL_WARN 2
#define LOG_LEVEL_ERROR 3
#define LOG_LEVEL_FATAL 4
#define LOG_LEVEL_NOLOG 5

/* ---- Output kinds ----------------------------------------------------------------------- */

#define LOG_OUTPUT_STDOUT 1
#define LOG_OUTPUT_STDERR 2
#define LOG_OUTPUT_SYSLOG 3
#define LOG_OUTPUT_FILE 11
#define LOG_OUTPUT_CALLBACK 21

/* ---- Style bits: the columns of a line, in this order ------------------------------------ */

#define LOG_STYLE_DATE 1
#define LOG_STYLE_DATETIME 2
#define LOG_STYLE_DATETIMEMS 4
#define LOG_STYLE_LOGLEVEL 8
#define LOG_STYLE_PID 16
#define LOG_STYLE_TID 32
#define LOG_STYLE_SOURCE 64
#define LOG_STYLE_FORMAT 128
#define LOG_STYLE_NEWLINE 256
#define LOG_STYLE_CUSTLABEL1 512
#define LOG_STYLE_CUSTLABEL2 1024
#define LOG_STYLE_CUSTLABEL3 2048
#define LOG_STYLE_CALLBACK 4096 /* exactly this value: the host's own style function builds lines */

/* ---- Option bits ------------------------------------------------------------------------ */

#define LOG_OPTION_OPEN_AND_CLOSE 1          /* open before and close after every line */
#define LOG_OPTION_CHANGE_TEST 2             /* open once; reopen when the file vanished or shrank */
#define LOG_OPTION_OPEN_ONCE 4               /* open once and keep open */
#define LOG_OPTION_SET_OUTPUT_BY_FILENAME 8  /* "#stdout#", "#stderr#", "#syslog#" path prefixes */
#define LOG_OPTION_FILENAME_APPEND_DOT_LOG 16 /* ".log" is appended to a file path */

/* ---- Rotation modes (file outputs only) -------------------------------------------------- */

#define LOG_ROTATEMODE_NONE 0
#define LOG_ROTATEMODE_SIZE 1
#define LOG_ROTATEMODE_PER_DAY 2
#define LOG_ROTATEMODE_PER_HOUR 3

/* ---- Types ------------------------------------------------------------------------------ */

/* A log handle; made by CreateLogHandle, released by DestroyLogHandle. */
typedef struct LOG LOG;

/* A growable text buffer of a handle (the line buffer or the hex buffer). While a line is built,
 * base <= writePosition and writePosition + remaining stays inside the block; the last two bytes
 * of the block are never counted as free. */
typedef struct LOGBUF {
  int maximum;         /* the size the block may grow to */
  int size;            /* bytes allocated now */
  char* base;          /* start of the block, null before it is allocated */
  char* writePosition; /* where the next text is appended */
  int remaining;       /* bytes still free from writePosition on */
} LOGBUF;

/* Output functions. `context` is the address of the handle's open context (a word free for a
 * callback output's own use) or, for the change test, of its test context. Any nonzero result
 * stops the line and a negative one is returned to the writer. */
typedef int (*LogOpenFunc)(LOG* log, const char* path, void** context);
typedef int (*LogWriteFunc)(LOG* log, void** context, int level, const char* text, int length,
                            int* written);
typedef int (*LogChangeTestFunc)(LOG* log, void** testContext);
typedef int (*LogCloseFunc)(LOG* log, void** context);

/* Veto on a built line: nonzero drops it (a negative value is returned to the writer). */
typedef int (*LogFilterFunc)(LOG* log, void** context, int level, const char* line, int length);

/* Builds a line into `buffer` (a style step has the same form); nonzero stops the line. */
typedef int (*LogStyleFunc)(LOG* log, LOGBUF* buffer, const char* sourceFile, int sourceLine,
                            int level, const char* format, va_list args);

/* Called with a rotated file's name (after-rotate) or with each candidate name (before-rotate);
 * the result is not used. */
typedef int (*LogRotateFunc)(LOG* log, const char* fileName);

/* The library version 1.0.8; a zero word that nothing reads. */
ZULOG_API extern int _LOG_VERSION_1_0_8;

/* ---- Handles and the per-thread default handle ------------------------------------------- */

/* A new handle (no output, level NOLOG, styles 0, options CHANGE_TEST), or null when memory or
 * the rotation lock cannot be had. */
ZULOG_API LOG* CreateLogHandle(void);
/* Closes the output when it is open, whatever the options are now, while the handle still works
 * (a callback output's close may write a last line through it); then releases everything. The
 * calling thread's default handle slot is emptied when it names the handle. Null does nothing. */
ZULOG_API void DestroyLogHandle(LOG* log);
/* CreateLogHandle, and the result (null too) becomes the calling thread's default handle. */
ZULOG_API LOG* CreateLogHandleG(void);
/* Destroys the calling thread's default handle and empties the slot. */
ZULOG_API void DestroyLogHandleG(void);
/* The calling thread's default handle, or null; the slot does not own the handle. */
ZULOG_API LOG* GetGlobalLOG(void);
ZULOG_API void SetGlobalLOG(LOG* log);

/* ---- Buffers ---------------------------------------------------------------------------- */

/* Resize the line or hex buffer: size -1 keeps the block, maximum -1 keeps the maximum. */
ZULOG_API int SetLogBufferSize(LOG* log, int size, int maximum);
ZULOG_API int SetLogBufferSizeG(int size, int maximum);
ZULOG_API int SetHexLogBufferSize(LOG* log, int size, int maximum);
ZULOG_API int SetHexLogBufferSizeG(int size, int maximum);
/* The handle's line and hex buffers, lent to the caller (null for a null handle). */
ZULOG_API LOGBUF* GetLogBuffer(LOG* log);
ZULOG_API LOGBUF* GetHexLogBuffer(LOG* log);
/* Append printf-formatted text; the result is the number of characters appended, or
 * LOG_ERR_BUFFER_FULL, LOG_ERR_PARAM, LOG_ERR_ALLOC. */
ZULOG_API int FormatLogBuffer(LOG* log, LOGBUF* buffer, const char* format, ...);
ZULOG_API int FormatLogBufferV(LOG* log, LOGBUF* buffer, const char* format, va_list args);
/* Append `length` bytes and a terminating zero behind them; the result is `length` or an error. */
ZULOG_API int MemcatLogBuffer(LOG* log, LOGBUF* buffer, const char* bytes, int length);

/* ---- Accessors -------------------------------------------------------------------------- */

/* Stores the opened flag (0 or 1); a callback output's open and close functions report with it. */
ZULOG_API int SetOpenFlag(LOG* log, char opened);
/* The opened flag (0 for a null handle). */
ZULOG_API char IsLogOpened(LOG* log);
/* The handle's level (LOG_ERR_PARAM for a null handle). */
ZULOG_API int GetLogLevel(LOG* log);

/* ---- Outputs ---------------------------------------------------------------------------- */

/* Sets where lines go (LOG_OUTPUT_*, or -1 to change only path and options). The six functions
 * are used for LOG_OUTPUT_CALLBACK only; other outputs pass nulls. "$NAME$" in a path is replaced
 * by the environment variable NAME. An output that is open is closed first, also when the options
 * changed since it was opened. */
ZULOG_API int SetLogOutput(LOG* log, int output, const char* path, LogOpenFunc openOnce,
                           LogOpenFunc open, LogWriteFunc write, LogChangeTestFunc changeTest,
                           LogCloseFunc close, LogCloseFunc closeOnce);
ZULOG_API int SetLogOutputG(int output, const char* path, LogOpenFunc openOnce, LogOpenFunc open,
                            LogWriteFunc write, LogChangeTestFunc changeTest, LogCloseFunc close,
                            LogCloseFunc closeOnce);
/* SetLogOutput with a printf-formatted path (cut after 256 characters). */
ZULOG_API int SetLogOutput2(LOG* log, int output, LogOpenFunc openOnce, LogOpenFunc open,
                            LogWriteFunc write, LogChangeTestFunc changeTest, LogCloseFunc close,
                            LogCloseFunc closeOnce, const char* pathFormat, ...);
/* Stores the six output functions, nothing else. */
ZULOG_API int SetLogOutputFuncDirectly(LOG* log, LogOpenFunc openOnce, LogOpenFunc open,
                                       LogWriteFunc write, LogChangeTestFunc changeTest,
                                       LogCloseFunc close, LogCloseFunc closeOnce);
ZULOG_API int SetLogOutputFuncDirectlyG(LogOpenFunc openOnce, LogOpenFunc open,
                                        LogWriteFunc write, LogChangeTestFunc changeTest,
                                        LogCloseFunc close, LogCloseFunc closeOnce);

/* ---- Levels and filter ------------------------------------------------------------------ */

ZULOG_API int SetLogLevel(LOG* log, int level);
ZULOG_API int SetLogLevelG(int level);
/* Installs (or with null removes) the veto on built lines. */
ZULOG_API int SetFilterLogFunc(LOG* log, LogFilterFunc filter);
ZULOG_API int SetFilterLogFuncG(LogFilterFunc filter);

/* ---- Writers: `sourceFile` and `sourceLine` name the caller's place (SOURCE style) ------- */

ZULOG_API int WriteLog(LOG* log, const char* sourceFile, int sourceLine, int level,
                       const char* format, ...);
ZULOG_API int DebugLog(LOG* log, const char* sourceFile, int sourceLine, const char* format, ...);
ZULOG_API int InfoLog(LOG* log, const char* sourceFile, int sourceLine, const char* format, ...);
ZULOG_API int WarnLog(LOG* log, const char* sourceFile, int sourceLine, const char* format, ...);
ZULOG_API int ErrorLog(LOG* log, const char* sourceFile, int sourceLine, const char* format, ...);
ZULOG_API int FatalLog(LOG* log, const char* sourceFile, int sourceLine, const char* format, ...);

ZULOG_API int WriteLogG(const char* sourceFile, int sourceLine, int level, const char* format,
                        ...);
ZULOG_API int DebugLogG(const char* sourceFile, int sourceLine, const char* format, ...);
ZULOG_API int InfoLogG(const char* sourceFile, int sourceLine, const char* format, ...);
ZULOG_API int WarnLogG(const char* sourceFile, int sourceLine, const char* format, ...);
ZULOG_API int ErrorLogG(const char* sourceFile, int sourceLine, const char* format, ...);
ZULOG_API int FatalLogG(const char* sourceFile, int sourceLine, const char* format, ...);

ZULOG_API int WriteLog_VALIST(LOG* log, const char* sourceFile, int sourceLine, int level,
                              const char* format, va_list args);
ZULOG_API int DebugLog_VALIST(LOG* log, const char* sourceFile, int sourceLine,
                              const char* format, va_list args);
ZULOG_API int InfoLog_VALIST(LOG* log, const char* sourceFile, int sourceLine, const char* format,
                             va_list args);
ZULOG_API int WarnLog_VALIST(LOG* log, const char* sourceFile, int sourceLine, const char* format,
                             va_list args);
ZULOG_API int ErrorLog_VALIST(LOG* log, const char* sourceFile, int sourceLine,
                              const char* format, va_list args);
ZULOG_API int FatalLog_VALIST(LOG* log, const char* sourceFile, int sourceLine,
                              const char* format, va_list args);

/* ---- Styles and custom labels ----------------------------------------------------------- */

/* Builds the column list from LOG_STYLE_* bits; `styleFunc` is used only with exactly
 * LOG_STYLE_CALLBACK. */
ZULOG_API int SetLogStyles(LOG* log, int styles, LogStyleFunc styleFunc);
ZULOG_API int SetLogStylesG(int styles, LogStyleFunc styleFunc);
/* Replaces the style function only. */
ZULOG_API int SetLogStyleFuncDirectly(LOG* log, LogStyleFunc styleFunc);
ZULOG_API int SetLogStyleFuncDirectlyG(LogStyleFunc styleFunc);
/* Label 1, 2 or 3: at most 32 characters; null or "" clears it. */
ZULOG_API int SetLogCustLabel(LOG* log, int index, const char* label);
ZULOG_API int SetLogCustLabelG(int index, const char* label);

/* ---- Options ---------------------------------------------------------------------------- */

/* Stores LOG_OPTION_* bits; resets the change-test interval to 10. */
ZULOG_API int SetLogOptions(LOG* log, int options);
ZULOG_API int SetLogOptionsG(int options);
/* Lines between two tests of whether the open file still is the file at the path. */
ZULOG_API int SetLogFileChangeTest(LOG* log, int interval);
ZULOG_API int SetLogFileChangeTestG(int interval);

/* ---- Rotation --------------------------------------------------------------------------- */

/* LOG_ROTATEMODE_SIZE, _PER_DAY or _PER_HOUR; anything else gives LOG_ERR_PARAM. */
ZULOG_API int SetLogRotateMode(LOG* log, int mode);
ZULOG_API int SetLogRotateModeG(int mode);
/* Size limit in bytes of SIZE rotation, at least 1. */
ZULOG_API int SetLogRotateSize(LOG* log, int size);
ZULOG_API int SetLogRotateSizeG(int size);
/* Divisor of the estimate of lines until the next size check, at least 1. */
ZULOG_API int SetLogRotatePressureFactor(LOG* log, int factor);
ZULOG_API int SetLogRotatePressureFactorG(int factor);
ZULOG_API int SetBeforeRotateFileFunc(LOG* log, LogRotateFunc func);
ZULOG_API int SetBeforeRotateFileFuncG(LogRotateFunc func);
ZULOG_API int SetAfterRotateFileFunc(LOG* log, LogRotateFunc func);
ZULOG_API int SetAfterRotateFileFuncG(LogRotateFunc func);

/* ---- Hex dumps: a styled line followed by a dump of `length` bytes at `block` ------------- */

ZULOG_API int WriteHexLog(LOG* log, const char* sourceFile, int sourceLine, int level,
                          const void* block, int length, const char* format, ...);
ZULOG_API int DebugHexLog(LOG* log, const char* sourceFile, int sourceLine, const void* block,
                          int length, const char* format, ...);
ZULOG_API int InfoHexLog(LOG* log, const char* sourceFile, int sourceLine, const void* block,
                         int length, const char* format, ...);
ZULOG_API int WarnHexLog(LOG* log, const char* sourceFile, int sourceLine, const void* block,
                         int length, const char* format, ...);
ZULOG_API int ErrorHexLog(LOG* log, const char* sourceFile, int sourceLine, const void* block,
                          int length, const char* format, ...);
ZULOG_API int FatalHexLog(LOG* log, const char* sourceFile, int sourceLine, const void* block,
                          int length, const char* format, ...);

ZULOG_API int WriteHexLogG(const char* sourceFile, int sourceLine, int level, const void* block,
                           int length, const char* format, ...);
ZULOG_API int DebugHexLogG(const char* sourceFile, int sourceLine, const void* block, int length,
                           const char* format, ...);
ZULOG_API int InfoHexLogG(const char* sourceFile, int sourceLine, const void* block, int length,
                          const char* format, ...);
ZULOG_API int WarnHexLogG(const char* sourceFile, int sourceLine, const void* block, int length,
                          const char* format, ...);
ZULOG_API int ErrorHexLogG(const char* sourceFile, int sourceLine, const void* block, int length,
                           const char* format, ...);
ZULOG_API int FatalHexLogG(const char* sourceFile, int sourceLine, const void* block, int length,
                           const char* format, ...);

/* ---- Keyword converters: exact, case-sensitive, one keyword per text ---------------------- */

/* "STDOUT" "STDERR" "SYSLOG" "FILE" "CALLBACK" => LOG_OUTPUT_*; unknown text: LOG_ERR_PARAM and
 * *value untouched (likewise for every converter below). */
ZULOG_API int ConvertLogOutput_atoi(const char* text, int* value);
/* "DEBUG" "INFO" "WARN" "ERROR" "FATAL" "NOLOG" => LOG_LEVEL_* */
ZULOG_API int ConvertLogLevel_atoi(const char* text, int* value);
/* LOG_LEVEL_* => its name ("WARN" for 2); a level outside 0..5 gives LOG_ERR_PARAM. */
ZULOG_API int ConvertLogLevel_itoa(int level, const char** name);
/* "DATE" ... "CUSTLABEL3" => one LOG_STYLE_* bit */
ZULOG_API int ConvertLogStyle_atol(const char* text, int* value);
/* "OPEN_AND_CLOSE" ... "FILENAME_APPEND_DOT_LOG" => one LOG_OPTION_* bit */
ZULOG_API int ConvertLogOption_atol(const char* text, int* value);
/* "NONE" "SIZE" "PER_DAY" "PER_HOUR" => LOG_ROTATEMODE_* */
ZULOG_API int ConvertLogRotateMode_atoi(const char* text, int* value);
/* "16MB" => 16777216, "512KB" => 524288, "2048" => 2048 (32-bit, wrapping: "4GB" => 0);
 * *value is always set; LOG_ERR_PARAM when it is 0. */
ZULOG_API int ConvertBufferSize_atol(const char* text, int* value);

#ifdef __cplusplus
}
#endif

#endif /* ZULOG_ZULOG_H */
