// Child programs: exit statuses come back as they are, a program that cannot start or that dies
// by a signal gives -1, the child reads nothing from our standard input and inherits none of
// the files that the layer has open. A child's standard output can be read as it comes; refusing
// it ends the child.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/Win32.h"
#include "support/ScratchDir.h"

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

// The child exits with the number of the first descriptor above 2 that it has, or 0.
const char kFirstInherited[] =
    "i=3; while [ $i -lt 256 ]; do [ -h /proc/self/fd/$i ] && exit $i; i=$((i+1)); done; exit 0";

TEST(RunProgram, ChildInheritsNoFileOfTheLayer) {
  // Whatever the test process itself was started with is not the layer's to close.
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(fds)) {
      const int fd = std::atoi(entry->d_name);
      if (fd > 2 && fd != ::dirfd(fds)) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::closedir(fds);
  }
  testsupport::ScratchDir dir("inherit");
  const std::string a = (dir / "a.bin").string();
  testsupport::WriteFileBytes(a, "abc");
  HANDLE read = CreateFileA(a.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE write = CreateFileA((dir / "b.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(read, INVALID_HANDLE_VALUE);
  ASSERT_NE(write, INVALID_HANDLE_VALUE);
  std::FILE* in = win_fopen(a.c_str(), "rb");
  std::FILE* out = win_fopen((dir / "c.bin").c_str(), "wb");
  std::FILE* log = win_fopen((dir / "d.log").c_str(), "a");
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(log, nullptr);
  _finddata_t entry{};
  const std::intptr_t listing = _findfirst((dir.str() + "\\*").c_str(), &entry);
  ASSERT_NE(listing, -1);

  EXPECT_EQ(platform::RunProgram("/bin/sh", {"sh", "-c", kFirstInherited}), 0);

  _findclose(listing);
  std::fclose(log);
  std::fclose(out);
  std::fclose(in);
  CloseHandle(write);
  CloseHandle(read);
}

TEST(RunProgram, MissingProgramIsFileNotFound) {
  SetLastError(0);
  EXPECT_EQ(platform::RunProgram("/nonexistent/program", {"program"}), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(RunProgramWithOutput, HandsOverTheOutputAndTheOutcome) {
  struct Case {
    const char* label;
    std::vector<std::string> argv;
    std::size_t refuseAfter;  // bytes taken before the sink refuses; 0: never refuses
    std::string output;
    int status;
  };
  // Three MiB, more than any pipe holds, so the child must wait for the reader.
  const std::string big = "head -c 3145728 /dev/zero";
  const Case cases[] = {
      {"text and status", {"sh", "-c", "printf 'one\\ntwo'; exit 3"}, 0, "one\ntwo", 3},
      {"nothing written", {"sh", "-c", "exit 0"}, 0, "", 0},
      {"more than a pipe holds", {"sh", "-c", big}, 0, std::string(3u << 20, '\0'), 0},
      // The child's writes fail once the reader is gone, so it ends instead of hanging.
      {"refused", {"sh", "-c", big}, 1, "", -1},
      {"empty argument vector", {}, 0, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string got;
    const int status =
        platform::RunProgramWithOutput("/bin/sh", c.argv, [&](const char* data, std::size_t size) {
          if (c.refuseAfter != 0 && got.size() >= c.refuseAfter) return false;
          got.append(data, size);
          return true;
        });
    EXPECT_EQ(status, c.status);
    if (c.refuseAfter == 0) {
      EXPECT_TRUE(got == c.output) << got.size();
    } else {
      EXPECT_LT(got.size(), std::size_t{3} << 20);
    }
  }
}

}  // namespace
