// win_fopen streams: the stdio calls the engine makes on them (fwrite, fprintf, fread, fseek,
// fflush, fclose) behave as on a plain file, and a full disk or a failing close made through
// the layer's system-call table is reported by those calls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/FaultInjection.h"
#include "platform/WinFiles.h"
#include "support/ScratchDir.h"

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::ScopedCurrentDir;
using testsupport::ScratchDir;
using testsupport::WriteFileBytes;

namespace {

ssize_t FullDisk(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}
// Accepts the first four bytes of each call, then reports a full disk.
ssize_t FullAfterFour(int fd, const void* buffer, size_t count) {
  static bool full = false;
  if (full) {
    full = false;
    errno = ENOSPC;
    return -1;
  }
  full = true;
  return platform::RealSystemCalls().write(fd, buffer, count < 4 ? count : 4);
}
int LostOnClose(int fd) {
  platform::RealSystemCalls().close(fd);
  errno = EIO;
  return -1;
}

TEST(Streams, BehaveAsPlainFiles) {
  ScratchDir dir("streams");
  ScopedCurrentDir cwd(dir.path());
  FILE* file = win_fopen("DATA.bin", "wb+");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::fwrite("0123456789", 1, 10, file), 10u);
  EXPECT_EQ(std::fprintf(file, "[%02d]", 7), 4);
  EXPECT_EQ(std::fseek(file, 2, SEEK_SET), 0);
  char buffer[4] = {};
  EXPECT_EQ(std::fread(buffer, 1, 3, file), 3u);
  EXPECT_EQ(std::string(buffer), "234");
  EXPECT_EQ(std::ftell(file), 5);
  EXPECT_EQ(std::fclose(file), 0);
  EXPECT_EQ(ReadFileBytes(dir / "DATA.bin"), "0123456789[07]");

  // "a" appends; a large write passes the stream's buffer whole.
  file = win_fopen("data.BIN", "a");
  ASSERT_NE(file, nullptr);
  const std::string big(1 << 20, 'b');
  EXPECT_EQ(std::fwrite(big.data(), 1, big.size(), file), big.size());
  EXPECT_EQ(std::fclose(file), 0);
  EXPECT_EQ(ReadFileBytes(dir / "DATA.bin"), "0123456789[07]" + big);

  // New files get the usual mode under the umask; read-only files and folders are refused.
  file = win_fopen("new.txt", "w");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::fclose(file), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(dir / "new.txt").permissions()), 0666 & ~mask);
  fs::permissions(dir / "new.txt", static_cast<fs::perms>(0444));
  errno = 0;
  EXPECT_EQ(win_fopen("new.txt", "ab"), nullptr);
  EXPECT_EQ(errno, EACCES);
  fs::create_directory(dir / "folder");
  EXPECT_EQ(win_fopen("folder", "rb"), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(win_fopen("folder", "wb"), nullptr);
  EXPECT_EQ(errno, EACCES);
}

// ---- Error paths, through the fault-injection seam ---------------------------------------------

TEST(StreamFaults, FullDiskFailsTheFlushOrTheClose) {
  ScratchDir dir("streams");
  for (const bool flushFirst : {true, false}) {
    SCOPED_TRACE(flushFirst ? "fflush" : "fclose");
    FILE* file = win_fopen((dir / "out.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    platform::ScopedSystemCall write(&platform::SystemCalls::write, &FullDisk);
    EXPECT_EQ(std::fwrite("small", 1, 5, file), 5u);  // still in the stream's buffer
    errno = 0;
    if (flushFirst) {
      EXPECT_EQ(std::fflush(file), EOF);
      EXPECT_EQ(errno, ENOSPC);
      EXPECT_TRUE(std::ferror(file));
      std::fclose(file);
    } else {
      EXPECT_EQ(std::fclose(file), EOF);
      EXPECT_EQ(errno, ENOSPC);
    }
    EXPECT_EQ(fs::file_size(dir / "out.bin"), 0u);
  }
}

TEST(StreamFaults, FullDiskFailsALargeWrite) {
  ScratchDir dir("streams");
  FILE* file = win_fopen((dir / "out.bin").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  const std::string big(1 << 20, 'x');
  {
    platform::ScopedSystemCall write(&platform::SystemCalls::write, &FullAfterFour);
    EXPECT_LT(std::fwrite(big.data(), 1, big.size(), file), big.size());
    EXPECT_TRUE(std::ferror(file));
  }
  std::fclose(file);
  EXPECT_LT(fs::file_size(dir / "out.bin"), big.size());
}

TEST(StreamFaults, FailingCloseIsReported) {
  ScratchDir dir("streams");
  FILE* file = win_fopen((dir / "out.bin").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::fwrite("data", 1, 4, file), 4u);
  platform::ScopedSystemCall close(&platform::SystemCalls::close, &LostOnClose);
  errno = 0;
  EXPECT_EQ(std::fclose(file), EOF);
  EXPECT_EQ(errno, EIO);
}

}  // namespace
