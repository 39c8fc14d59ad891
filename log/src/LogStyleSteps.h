// The column steps of the default style function; each appends its column to the line buffer
// and returns 0 (a column that does not fit is left out, the line goes on).
// Threading: one thread per handle.
#pragma once

#include "LogHandle.h"

#define ZULOG_STYLE_STEP(name)                                                              \
  int name(LOG* log, LOGBUF* buffer, const char* sourceFile, int sourceLine, int level,     \
           const char* format, va_list args)

ZULOG_STYLE_STEP(AppendStyleDate);        // "YYYY-MM-DD", formatted once per second
ZULOG_STYLE_STEP(AppendStyleDateTime);    // "YYYY-MM-DD hh:mm:ss", formatted once per second
ZULOG_STYLE_STEP(AppendStyleDateTimeMs);  // the date and time, then ".mmm000"
ZULOG_STYLE_STEP(AppendStyleLogLevel);    // "INFO " (the level name padded to 5)
ZULOG_STYLE_STEP(AppendStyleCustLabel1);  // the label's text (nothing when empty)
ZULOG_STYLE_STEP(AppendStyleCustLabel2);
ZULOG_STYLE_STEP(AppendStyleCustLabel3);
ZULOG_STYLE_STEP(AppendStyleSpace);       // " "
ZULOG_STYLE_STEP(AppendStyleBarEnd);      // "| ", closing the label column
ZULOG_STYLE_STEP(AppendStylePid);         // "1234:"
ZULOG_STYLE_STEP(AppendStyleTid);         // "5678:"
ZULOG_STYLE_STEP(AppendStyleSource);      // "C:\\src\\main.c", 42 => "main.c:42"
ZULOG_STYLE_STEP(AppendStyleBar);         // " | ", between columns
ZULOG_STYLE_STEP(AppendStyleFormat);      // the message
ZULOG_STYLE_STEP(AppendStyleNewLine);     // "\r\n"

#undef ZULOG_STYLE_STEP
