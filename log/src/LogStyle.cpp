// Line styles: the style bits turned into an ordered list of column steps, the default style
// function that runs the list, the style-function setter and the custom labels.
// Threading: one thread per handle.
#include <cstring>

#include "LogHandle.h"
#include "LogStyleSteps.h"

namespace {

// Adds a step only while fewer than kStyleStepsMax are held. Further steps are dropped without an
// error, so the line loses its later columns instead of writing past styleSteps.
void AddStep(LOG* log, LogStyleFunc step) {
  if (log->stepCount < zulog::kStyleStepsMax) log->styleSteps[log->stepCount++] = step;
}

// Columns in line order: date | level | labels | pid:tid:source | message newline.
void BuildSteps(LOG* log, int styles) {
  // Resetting the count first rebuilds the list from scratch on each call, so no step of an
  // earlier style lingers.
  log->stepCount = 0;
  LogStyleFunc date = nullptr;
  // Only one date column is chosen. If several date bits are set, DATETIMEMS wins over DATETIME,
  // which wins over DATE.
  if ((styles & LOG_STYLE_DATETIMEMS) != 0) {
    date = AppendStyleDateTimeMs;
  } else if ((styles & LOG_STYLE_DATETIME) != 0) {
    date = AppendStyleDateTime;
  } else if ((styles & LOG_STYLE_DATE) != 0) {
    date = AppendStyleDate;
  }
  if (date != nullptr) {
    AddStep(log, date);
    AddStep(log, AppendStyleBar);
  }
  if ((styles & LOG_STYLE_LOGLEVEL) != 0) {
    AddStep(log, AppendStyleLogLevel);
    AddStep(log, AppendStyleBar);
  }
  constexpr int kLabels = LOG_STYLE_CUSTLABEL1 | LOG_STYLE_CUSTLABEL2 | LOG_STYLE_CUSTLABEL3;
  // Example: CUSTLABEL1|CUSTLABEL3 gives label1, space, label3, space, then one "| ". Each label
  // keeps its trailing space, and the group ends with the bar end instead of " | ".
  if ((styles & kLabels) != 0) {
    if ((styles & LOG_STYLE_CUSTLABEL1) != 0) {
      AddStep(log, AppendStyleCustLabel1);
      AddStep(log, AppendStyleSpace);
    }
    if ((styles & LOG_STYLE_CUSTLABEL2) != 0) {
      AddStep(log, AppendStyleCustLabel2);
      AddStep(log, AppendStyleSpace);
    }
    if ((styles & LOG_STYLE_CUSTLABEL3) != 0) {
      AddStep(log, AppendStyleCustLabel3);
      AddStep(log, AppendStyleSpace);
    }
    AddStep(log, AppendStyleBarEnd);
  }
  constexpr int kIds = LOG_STYLE_PID | LOG_STYLE_TID | LOG_STYLE_SOURCE;
  // The id columns have no separator between them; the pid and tid steps each end in ':'. All
  // three give, for example, "1234:5678:main.c:42", then " | ".
  if ((styles & kIds) != 0) {
    if ((styles & LOG_STYLE_PID) != 0) AddStep(log, AppendStylePid);
    if ((styles & LOG_STYLE_TID) != 0) AddStep(log, AppendStyleTid);
    if ((styles & LOG_STYLE_SOURCE) != 0) AddStep(log, AppendStyleSource);
    AddStep(log, AppendStyleBar);
  }
  if ((styles & LOG_STYLE_FORMAT) != 0) AddStep(log, AppendStyleFormat);
  if ((styles & LOG_STYLE_NEWLINE) != 0) AddStep(log, AppendStyleNewLine);
}

}  // namespace

// Runs the steps in list order with the same arguments. The first nonzero result is returned at
// once, so no later column is appended for that line.
int FormatLogStyles(LOG* log, LOGBUF* buffer, const char* sourceFile, int sourceLine, int level,
                    const char* format, va_list args) {
  for (int i = 0; i < log->stepCount; ++i) {
    int r = log->styleSteps[i](log, buffer, sourceFile, sourceLine, level, format, args);
    if (r != 0) return r;
  }
  return 0;
}

extern "C" {

// Only a styles value exactly equal to LOG_STYLE_CALLBACK uses styleFunc, which is stored as given
// and leaves the step list as it was. Any other value builds the steps and ignores styleFunc.
ZULOG_API int SetLogStyles(LOG* log, int styles, LogStyleFunc styleFunc) {
  if (log == nullptr) return LOG_ERR_PARAM;
  log->styles = styles;
  if (styles == LOG_STYLE_CALLBACK) {
    log->styleFunc = styleFunc;
    return 0;
  }
  BuildSteps(log, styles);
  log->styleFunc = FormatLogStyles;
  return 0;
}

ZULOG_API int SetLogStylesG(int styles, LogStyleFunc styleFunc) {
  return SetLogStyles(GetGlobalLOG(), styles, styleFunc);
}

// Unlike SetLogStyles, this replaces only the function and leaves styles and the step list
// untouched.
ZULOG_API int SetLogStyleFuncDirectly(LOG* log, LogStyleFunc styleFunc) {
  if (log == nullptr) return LOG_ERR_PARAM;
  log->styleFunc = styleFunc;
  return 0;
}

ZULOG_API int SetLogStyleFuncDirectlyG(LogStyleFunc styleFunc) {
  return SetLogStyleFuncDirectly(GetGlobalLOG(), styleFunc);
}

ZULOG_API int SetLogCustLabel(LOG* log, int index, const char* label) {
  if (log == nullptr) return LOG_ERR_PARAM;
  char* slot = nullptr;
  switch (index) {
    case 1:
      slot = log->custLabel1;
      break;
    case 2:
      slot = log->custLabel2;
      break;
    case 3:
      slot = log->custLabel3;
      break;
    default:
      return LOG_ERR_PARAM;
  }
  // Zeroing all kLabelMax+1 bytes before copying at most kLabelMax keeps the last byte zero. The
  // slot therefore stays terminated, a longer label is cut to kLabelMax, and a null label leaves
  // the slot empty.
  std::memset(slot, 0, zulog::kLabelMax + 1);
  if (label != nullptr) std::strncpy(slot, label, zulog::kLabelMax);
  return 0;
}

ZULOG_API int SetLogCustLabelG(int index, const char* label) {
  return SetLogCustLabel(GetGlobalLOG(), index, label);
}

}  // extern "C"
