// The logging library's entry for hosts inside this program (the usage report's log holder):
// the core line writer and the writers' pre-test. These are C++ functions and are not part of
// the exported C API. Threading: like every write, one thread per handle.
#pragma once

#include <cstdarg>

#include "log/zulog.h"

// Writes one line through `log` whatever its level: the style function builds it, the filter may
// veto it, the output is opened when needed, written, tested or closed, and a file may rotate.
// Result 0, a negative LOG_ERR_* code, or the nonzero value of a style function, filter or output
// function that stopped the line. A null format writes nothing (0). `log` must not be null.
int WriteLogBase(LOG* log, const char* sourceFile, int sourceLine, int level, const char* format,
                 va_list args);

// True when the writers would drop a line of `level` before building it: the output is a file
// with an empty path, or `level` is below the handle's level. `log` must not be null.
bool IsLogLineSuppressed(const LOG* log, int level);
