// Thread and process ids are cached; the caches must follow threads and fork().
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/Win32.h"

TEST(Ids, MatchTheSystemPerThreadAndAfterFork) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
  EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(::syscall(SYS_gettid)));
  DWORD other = 0;
  // The id read on a fresh thread must differ from the main thread's, so a value kept once for the
  // whole process would fail here.
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, GetCurrentThreadId());

  // The child checks its ids itself and reports through its exit status, because a failed
  // expectation inside a forked child would be recorded only in the child's own process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool ok = GetCurrentProcessId() == static_cast<DWORD>(::getpid()) &&
                    GetCurrentThreadId() == static_cast<DWORD>(::syscall(SYS_gettid));
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
