// Several processes appending to one log file, with and without size rotation: every line must
// arrive whole in one of the files, none overwritten by another writer.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/zulog.h"
#include "support/ScratchDir.h"

namespace {

constexpr int kWriters = 4;
constexpr int kLinesPerWriter = 3000;

// Runs in a child: writes its lines and leaves with 0 when every write succeeded.
[[noreturn]] void WriteLines(const std::string& path, int writer, int rotateSize) {
  LOG* log = CreateLogHandle();
  int failures = log == nullptr ? 1 : 0;
  if (log != nullptr) {
    SetLogLevel(log, LOG_LEVEL_DEBUG);
    SetLogStyles(log, LOG_STYLE_FORMAT | LOG_STYLE_NEWLINE, nullptr);
    if (rotateSize > 0) {
      SetLogRotateMode(log, LOG_ROTATEMODE_SIZE);
      SetLogRotateSize(log, rotateSize);
    }
    failures += SetLogOutput(log, LOG_OUTPUT_FILE, path.c_str(), nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr) != 0;
    for (int i = 0; i < kLinesPerWriter; ++i) {
      failures += InfoLog(log, __FILE__, __LINE__, "writer %d line %05d end", writer, i) != 0;
    }
    DestroyLogHandle(log);
  }
  _exit(failures == 0 ? 0 : 1);
}

// Counts "writer W line N end" lines in every file of `dir`; anything else is a damaged line.
struct Census {
  std::map<int, std::vector<int>> seen;  // writer => count per line number
  int damaged = 0;
  int files = 0;
};

Census Count(const std::filesystem::path& dir) {
  Census census;
  for (int w = 0; w < kWriters; ++w) census.seen[w].assign(kLinesPerWriter, 0);
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    ++census.files;
    std::istringstream in(testsupport::ReadFileBytes(entry.path()));
    std::string line;
    while (std::getline(in, line)) {
      int writer = -1;
      int number = -1;
      char end[8] = {};
      if (std::sscanf(line.c_str(), "writer %d line %d %3s", &writer, &number, end) == 3 &&
          std::string(end) == "end" && line.back() == '\r' && writer >= 0 &&
          writer < kWriters && number >= 0 && number < kLinesPerWriter) {
        ++census.seen[writer][number];
      } else {
        ++census.damaged;
      }
    }
  }
  return census;
}

void RunWriters(const std::string& path, int rotateSize) {
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) WriteLines(path, w, rotateSize);
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed: " << status;
  }
}

void ExpectEveryLineOnce(const Census& census) {
  EXPECT_EQ(census.damaged, 0);
  for (const auto& [writer, counts] : census.seen) {
    for (int n = 0; n < kLinesPerWriter; ++n) {
      ASSERT_EQ(counts[n], 1) << "writer " << writer << " line " << n;
    }
  }
}

TEST(LogMultiProcessTest, AppendingWritersLoseNoLine) {
  testsupport::ScratchDir dir("logmulti");
  RunWriters((dir / "app.log").string(), 0);
  Census census = Count(dir.path());
  EXPECT_EQ(census.files, 1);
  ExpectEveryLineOnce(census);
}

TEST(LogMultiProcessTest, RotatingWritersLoseNoLine) {
  testsupport::ScratchDir dir("logmultirot");
  RunWriters((dir / "app.log").string(), 20000);
  Census census = Count(dir.path());
  // About 300 KB of lines in files of about 20 KB.
  EXPECT_GT(census.files, 5);
  ExpectEveryLineOnce(census);
}

}  // namespace
