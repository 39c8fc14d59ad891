// Temporary stand-ins for functions of the style and rotation files while those are written.
// Each is weak, so a real definition in the same program wins. Note for static linking: an
// archive member is only pulled in for a symbol still undefined, so remove each stand-in here as
// soon as its real definition exists.
#include "LogHandle.h"

// A style function that appends nothing: lines are empty until styles exist.
__attribute__((weak)) int FormatLogStyles(LOG*, LOGBUF*, const char*, int, int, const char*,
                                          va_list) {
  return 0;
}

extern "C" __attribute__((weak)) ZULOG_API int SetLogStyles(LOG* log, int styles,
                                                            LogStyleFunc styleFunc) {
  if (log == nullptr) return LOG_ERR_PARAM;
  log->styles = styles;
  if (styles == LOG_STYLE_CALLBACK) {
    log->styleFunc = styleFunc;
  } else {
    log->stepCount = 0;
    log->styleFunc = FormatLogStyles;
  }
  return 0;
}

__attribute__((weak)) int RotateLogFileBySize(LOG*, int) { return 0; }
__attribute__((weak)) int RotateLogFilePerDay(LOG*) { return 0; }
__attribute__((weak)) int RotateLogFilePerHour(LOG*) { return 0; }
