// A callback output for log tests: every line the handle writes is kept, byte for byte, in a
// vector of the test's. Threading: one test thread per handle.
#pragma once

#include <string>
#include <vector>

#include "../../log/src/LogHandle.h"

namespace testsupport {

namespace detail {
inline int OpenRecorder(LOG* log, const char*, void**) { return SetOpenFlag(log, 1); }
inline int RecordLine(LOG*, void** context, int, const char* text, int length, int* written) {
  static_cast<std::vector<std::string>*>(*context)->emplace_back(
      text, static_cast<std::size_t>(length));
  *written = length;
  return 0;
}
}  // namespace detail

// Makes `log` write every line into `lines` (a callback output opened once). Returns the result
// of SetLogOutput.
inline int RecordLogLines(LOG* log, std::vector<std::string>* lines) {
  const int result = SetLogOutput(log, LOG_OUTPUT_CALLBACK, "", detail::OpenRecorder, nullptr,
                                  detail::RecordLine, nullptr, nullptr, nullptr);
  log->openContext = lines;
  return result;
}

}  // namespace testsupport
