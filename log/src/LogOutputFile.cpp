// The file output: open (with retries), append one line at the file's current end, close, and
// the change test that reopens a file which vanished or shrank under the handle.
// Threading: one thread per handle; other handles and processes may append to the same file.
#include "LogHandle.h"

namespace {

constexpr int kOpenAttempts = 1000;

}  // namespace

int OpenLogFile(LOG* log, const char* path, void** /*context*/) {
  if (path == nullptr || path[0] == '\0' || log->opened == 1) return 0;
  // Another process may hold the file for a moment (a rotation, a virus scanner): try again at
  // once rather than lose the line.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      log->osHandle = file;
      log->opened = 1;
      return 0;
    }
  }
  log->osHandle = nullptr;
  return LOG_ERR_OPEN;
}

int WriteLogFile(LOG* log, void** /*context*/, int /*level*/, const char* text, int length,
                 int* written) {
  if (log->opened == 0) return LOG_ERR_NOT_OPEN;
  // Every line goes to the end the file has now: the file is open for appending only, so each
  // write lands at the end atomically and other writers of the file (handles of this or other
  // processes) are never overwritten. No seek is needed before it.
  DWORD count = 0;
  BOOL ok =
      WriteFile(log->osHandle, text, static_cast<DWORD>(length < 0 ? 0 : length), &count, nullptr);
  if (written != nullptr) *written = static_cast<int>(count);
  return ok ? 0 : LOG_ERR_WRITE;
}

int CloseLogFile(LOG* log, void** /*context*/) {
  if (log->opened == 1) {
    CloseHandle(log->osHandle);
    log->osHandle = nullptr;
    log->opened = 0;
  }
  return 0;
}

int ChangeTestLogFile(LOG* log, void** /*testContext*/) {
  if (--log->changeTestCountdown >= 1) return 0;
  struct stat now {};
  if (win_stat(log->path, &now) != 0 || now.st_size < log->fileStatus.st_size) {
    // The file is gone or was cut: close it so that the next line opens (or creates) the file
    // that is at the path now. A failed close keeps the countdown run out: test again next line.
    if (log->closeOnceFunc != nullptr) {
      int r = log->closeOnceFunc(log, &log->openContext);
      if (r != 0) return r;
    }
  }
  log->changeTestCountdown = log->changeTestInterval;
  return 0;
}
