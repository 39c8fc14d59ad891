// The standard-stream outputs: one line per write straight to descriptor 1 or 2. The line passes
// no stdio buffer and leaves the host's stdout and stderr streams alone: a failed line sets no
// error flag on them, and text the host has buffered there is neither flushed nor reordered by
// the library (it reaches the descriptor when the host flushes it).
// Threading: one thread per handle; each line is a single write, as far as the system allows.
#include "LogHandle.h"

int WriteStdLog(LOG* log, void** /*context*/, int /*level*/, const char* text, int length,
                int* written) {
  if (log->opened == 0) return LOG_ERR_NOT_OPEN;
  int count = _write(log->descriptor, text, length < 0 ? 0u : static_cast<unsigned int>(length));
  if (written != nullptr) *written = count;
  return count == -1 ? LOG_ERR_WRITE : 0;
}
