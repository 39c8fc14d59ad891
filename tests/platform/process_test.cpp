// Child programs: exit statuses come back as they are, a program that cannot start or that dies
// by a signal gives -1, and the child reads nothing from our standard input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Win32.h"

namespace {

TEST(RunProgram, HandsBackTheChildsOutcome) {
  struct Case {
    const char* label;
    std::string program;
    std::vector<std::string> argv;
    int status;
  };
  const Case cases[] = {
      {"success", "/bin/sh", {"sh", "-c", "exit 0"}, 0},
      {"exit status", "/bin/sh", {"sh", "-c", "exit 7"}, 7},
      {"largest status", "/bin/sh", {"sh", "-c", "exit 255"}, 255},
      // Arguments go through untouched: no shell expands them.
      {"argument kept", "/bin/sh", {"sh", "-c", "[ \"$1\" = '*; $HOME' ]", "x", "*; $HOME"}, 0},
      // Standard input is the null device: a read ends at once instead of waiting for us.
      {"no input", "/bin/sh", {"sh", "-c", "read line; exit $?"}, 1},
      {"killed by a signal", "/bin/sh", {"sh", "-c", "kill -9 $$"}, -1},
      {"empty argument vector", "/bin/sh", {}, -1},
      {"empty program", "", {"sh"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(platform::RunProgram(c.program, c.argv), c.status);
  }
}

TEST(RunProgram, MissingProgramIsFileNotFound) {
  SetLastError(0);
  EXPECT_EQ(platform::RunProgram("/nonexistent/program", {"program"}), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
