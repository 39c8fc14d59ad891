// File outputs never leave a descriptor open that the handle no longer holds: a failed write under
// open-and-close options, a new output set over it, and a new output set after the options changed
// from open-once to open-and-close. Each test counts the process's open descriptors, and the
// fixture counts again after the handle is destroyed.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "../../log/src/LogHandle.h"
#include "platform/FaultInjection.h"
#include "support/ScratchDir.h"

namespace {

using testsupport::ReadFileBytes;
using WriteCall = decltype(platform::SystemCalls::write);

// The process's open descriptors as /proc/self/fd lists them, but for anonymous kernel objects
// (the platform's change-notification instance opens on first use and stays for the process's
// life); the listing's own descriptor is counted in every call alike.
int OpenDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.rfind("anon_inode:", 0) == 0) continue;
    ++count;
  }
  return count;
}

ssize_t FailingWrite(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

class LogDescriptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = OpenDescriptors();
    log_ = CreateLogHandle();
    ASSERT_NE(log_, nullptr);
    SetLogLevel(log_, LOG_LEVEL_DEBUG);
    SetLogStyles(log_, LOG_STYLE_FORMAT | LOG_STYLE_NEWLINE, nullptr);
    // The rotation lock may hold a descriptor of its own for the handle's life.
    idle_ = OpenDescriptors();
  }
  void TearDown() override {
    DestroyLogHandle(log_);
    EXPECT_EQ(OpenDescriptors(), before_);
  }

  int SetFileOutput(int output, const char* name) {
    path_ = (dir_ / name).string();
    return SetLogOutput(log_, output, path_.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr);
  }

  // A line whose write fails as on a full disk.
  int FailedLine() {
    platform::ScopedSystemCall<WriteCall> full(&platform::SystemCalls::write, &FailingWrite);
    return InfoLog(log_, "f.c", 1, "lost");
  }

  LOG* log_ = nullptr;
  int before_ = 0;
  int idle_ = 0;
  std::string path_;
  testsupport::ScratchDir dir_{"logfd"};
};

// The per-line close runs after a failed write too: the file is not held until the next line,
// and that line opens the file that is at the path then.
TEST_F(LogDescriptorTest, FailedWriteUnderOpenAndCloseClosesTheFile) {
  SetLogOptions(log_, LOG_OPTION_OPEN_AND_CLOSE);
  ASSERT_EQ(SetFileOutput(LOG_OUTPUT_FILE, "a.log"), 0);
  EXPECT_EQ(FailedLine(), LOG_ERR_WRITE);
  EXPECT_EQ(IsLogOpened(log_), 0);
  EXPECT_EQ(OpenDescriptors(), idle_);

  std::filesystem::rename(path_, dir_ / "a.old");
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "next"), 0);
  EXPECT_EQ(OpenDescriptors(), idle_);
  EXPECT_EQ(ReadFileBytes(path_), "next\r\n");
  EXPECT_EQ(ReadFileBytes(dir_ / "a.old"), "");
}

TEST_F(LogDescriptorTest, NewOutputAfterAFailedWriteLeavesNothingOpen) {
  SetLogOptions(log_, LOG_OPTION_OPEN_AND_CLOSE);
  ASSERT_EQ(SetFileOutput(LOG_OUTPUT_FILE, "first.log"), 0);
  EXPECT_EQ(FailedLine(), LOG_ERR_WRITE);
  ASSERT_EQ(SetFileOutput(LOG_OUTPUT_FILE, "second.log"), 0);
  EXPECT_EQ(OpenDescriptors(), idle_);
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "in second"), 0);
  EXPECT_EQ(OpenDescriptors(), idle_);
  EXPECT_EQ(ReadFileBytes(path_), "in second\r\n");
}

// A file opened once stays open when the options change to open-and-close; the next output
// closes it before it installs the open-and-close functions, which would never close it.
TEST_F(LogDescriptorTest, NewOutputAfterOptionsChangedToOpenAndClose) {
  ASSERT_EQ(SetFileOutput(LOG_OUTPUT_FILE, "once.log"), 0);
  EXPECT_EQ(OpenDescriptors(), idle_ + 1);
  SetLogOptions(log_, LOG_OPTION_OPEN_AND_CLOSE);
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "held"), 0);
  EXPECT_EQ(OpenDescriptors(), idle_ + 1);
  ASSERT_EQ(SetFileOutput(LOG_OUTPUT_FILE, "each.log"), 0);
  EXPECT_EQ(OpenDescriptors(), idle_);
  EXPECT_EQ(InfoLog(log_, "f.c", 1, "line"), 0);
  EXPECT_EQ(OpenDescriptors(), idle_);
  EXPECT_EQ(ReadFileBytes(dir_ / "once.log"), "held\r\n");
  EXPECT_EQ(ReadFileBytes(path_), "line\r\n");
}

}  // namespace
