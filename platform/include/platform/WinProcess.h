// Child programs: runs another program to completion and hands back its exit status. This is the
// project's own call (Windows has CreateProcessA and WaitForSingleObject for it), used where a
// dependency ships as a program only. Also the process's answer to its file-size limit.
// Threading: any thread, and the call blocks until the child ends; IgnoreFileSizeLimitSignal
// before any thread starts.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Runs the program at the absolute path `program` with `argv` as its whole argument vector
// (argv[0] included; no shell, nothing is expanded), its standard input, output and error on
// the null device, and waits for it to end. Returns its exit status (0 to 255); -1 when it could
// not be started (missing program: ERROR_FILE_NOT_FOUND) or ended by a signal.
int RunProgram(const std::string& program, const std::vector<std::string>& argv);

// Runs the program as RunProgram does, but with its standard output on a pipe whose bytes are
// handed to `onOutput` as they arrive, until the program closes it. When `onOutput` returns
// false the pipe is closed at once (a program still writing then ends on SIGPIPE) and the result
// is -1, as it is for a program that could not be started or was ended by a signal.
int RunProgramWithOutput(const std::string& program, const std::vector<std::string>& argv,
                         const std::function<bool(const char* data, std::size_t size)>& onOutput);

// Makes a write beyond the process's file-size limit (`ulimit -f`) a failed write, as on a full
// disk (ERROR_DISK_FULL), instead of the end of the process: the limit's signal is ignored for
// the whole process, and programs it starts later inherit that. Call it before any thread starts.
void IgnoreFileSizeLimitSignal();

}  // namespace platform
