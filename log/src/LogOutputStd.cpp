// The standard-stream outputs: one line per write to standard output or standard error, flushed
// at once so that it keeps its place among the program's other output on that stream.
// Threading: the C library's stream lock keeps concurrent lines of several handles whole.
#include <cstdio>

#include "LogHandle.h"

int WriteStdLog(LOG* log, void** /*context*/, int /*level*/, const char* text, int length,
                int* written) {
  if (log->opened == 0) return LOG_ERR_NOT_OPEN;
  std::FILE* stream = log->descriptor == 2 ? stderr : stdout;
  std::size_t size = length < 0 ? 0 : static_cast<std::size_t>(length);
  std::size_t count = size == 0 ? 0 : std::fwrite(text, 1, size, stream);
  bool ok = count == size && std::fflush(stream) == 0;
  if (written != nullptr) *written = ok ? static_cast<int>(count) : -1;
  return ok ? 0 : LOG_ERR_WRITE;
}
