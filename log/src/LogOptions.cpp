// The option word of a handle and the interval of the file-change test.
// Both setters forget the file status of the last size check, so the change test compares against
// nothing until the next one. Threading: one thread per handle.
#include <cstring>

#include "LogHandle.h"

namespace {

void SetChangeTest(LOG* log, int interval) {
  log->changeTestInterval = interval;
  log->changeTestCountdown = interval;
  std::memset(&log->fileStatus, 0, sizeof(log->fileStatus));
}

}  // namespace

extern "C" {

ZULOG_API int SetLogOptions(LOG* log, int options) {
  if (log == nullptr) return LOG_ERR_PARAM;
  log->options = options;
  SetChangeTest(log, zulog::kChangeTestInterval);
  return 0;
}

ZULOG_API int SetLogOptionsG(int options) { return SetLogOptions(GetGlobalLOG(), options); }

ZULOG_API int SetLogFileChangeTest(LOG* log, int interval) {
  if (log == nullptr) return LOG_ERR_PARAM;
  SetChangeTest(log, interval);
  return 0;
}

ZULOG_API int SetLogFileChangeTestG(int interval) {
  return SetLogFileChangeTest(GetGlobalLOG(), interval);
}

}  // extern "C"
