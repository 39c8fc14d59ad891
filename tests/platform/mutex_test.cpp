// Named machine-wide mutexes: ownership per thread across handles of one name, exclusion between
// processes, and the release of a lock whose holder died.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/Win32.h"

namespace {

// A name of this test alone (tests run in parallel processes), its lock file removed afterwards.
class MutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter is static, so tests in one process never reuse a name: with pid 4000 the first
    // test gets tessel_mutex_test_4000_0 and the next tessel_mutex_test_4000_1.
    static std::atomic<int> counter{0};
    std::string plain =
        "tessel_mutex_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    // The plain name holds only ASCII characters, so widening it one char to one wchar_t keeps it
    // unchanged.
    name_ = L"Global\\" + std::wstring(plain.begin(), plain.end());
    // TearDown removes this path after every test, so names made by earlier runs leave no file
    // behind.
    lockFile_ = "/tmp/winmutex-" + plain + ".lock";
  }
  void TearDown() override { std::filesystem::remove(lockFile_); }

  HANDLE Open() { return CreateMutexW(nullptr, FALSE, name_.c_str()); }

  // Runs `body` in a forked child and returns its exit status (-1 when it did not exit).
  template <typename Body>
  static int InChild(Body body) {
    pid_t child = ::fork();
    // _exit ends the child with body's result alone, skipping exit handlers and test teardown
    // copied from the parent.
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which fails any comparison with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::wstring name_;
  std::string lockFile_;
};

TEST_F(MutexTest, OwnershipIsPerThreadAndRecursiveAcrossHandles) {
  HANDLE a = Open();
  HANDLE b = Open();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Opening an existing name still returns a new, distinct handle and sets ERROR_ALREADY_EXISTS.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_NE(a, b);

  EXPECT_EQ(WaitForSingleObject(a, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // same thread: one more level
  DWORD other = 0;
  // Another thread gives up after 20 ms because this thread owns the mutex through a and b, two
  // levels deep.
  std::thread([&] { other = WaitForSingleObject(b, 20); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);

  EXPECT_TRUE(ReleaseMutex(b));
  std::thread([&] { other = WaitForSingleObject(a, 20); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT) << "still owned once";
  EXPECT_TRUE(ReleaseMutex(a));
  // Two waits were matched by two releases, so a third release fails with ERROR_NOT_OWNER.
  EXPECT_FALSE(ReleaseMutex(a));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

  // Taking the mutex through b from another thread shows it is fully free once a released the last
  // level.
  std::thread([&] {
    other = WaitForSingleObject(b, 0);
    ReleaseMutex(b);
  }).join();
  EXPECT_EQ(other, WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(a));
  EXPECT_TRUE(CloseHandle(b));
}

TEST_F(MutexTest, ReleaseByAnotherThreadFails) {
  HANDLE m = Open();
  ASSERT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
  BOOL released = TRUE;
  DWORD error = 0;
  std::thread([&] {
    released = ReleaseMutex(m);
    error = GetLastError();
  }).join();
  EXPECT_FALSE(released);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_OWNER));
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST_F(MutexTest, ThreadEndingWhileOwningAbandonsIt) {
  HANDLE m = Open();
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0); }).join();
  // WAIT_ABANDONED still grants ownership to the waiter, which is why the ReleaseMutex that
  // follows succeeds.
  EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST_F(MutexTest, ExcludesAnotherProcess) {
  HANDLE m = Open();
  ASSERT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
  // The child tries the inherited handle and a handle of its own: both are held by the parent.
  int held = InChild([&] {
    HANDLE own = Open();
    // The child exits with 0 only when both the inherited handle and its own handle time out.
    bool blocked =
        WaitForSingleObject(m, 0) == WAIT_TIMEOUT && WaitForSingleObject(own, 30) == WAIT_TIMEOUT;
    return blocked ? 0 : 1;
  });
  EXPECT_EQ(held, 0);
  ASSERT_TRUE(ReleaseMutex(m));
  int free = InChild([&] {
    HANDLE own = Open();
    bool taken = WaitForSingleObject(own, 0) == WAIT_OBJECT_0 && ReleaseMutex(own);
    return taken ? 0 : 1;
  });
  EXPECT_EQ(free, 0);
  CloseHandle(m);
}

TEST_F(MutexTest, KilledHolderReleasesTheLock) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    HANDLE own = Open();
    // The child reports through the pipe that it holds the lock and then pauses forever, so the
    // parent tests only while the child owns the mutex.
    char ok = WaitForSingleObject(own, INFINITE) == WAIT_OBJECT_0 ? 1 : 0;
    (void)!::write(ready[1], &ok, 1);
    for (;;) ::pause();
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);
  HANDLE m = Open();
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // After the holder process is killed, the test expects a plain WAIT_OBJECT_0 here, unlike the
  // ended thread above, which gives WAIT_ABANDONED.
  EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(MutexTest, BadHandlesAndNames) {
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ReleaseMutex(INVALID_HANDLE_VALUE));
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"Global\\a\\b"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));

  // Unnamed mutexes share nothing; an initial owner holds the mutex on return.
  HANDLE first = CreateMutexW(nullptr, TRUE, nullptr);
  HANDLE second = CreateMutexW(nullptr, FALSE, nullptr);
  ASSERT_NE(first, nullptr);
  DWORD other = 0;
  std::thread([&] {
    // The other thread cannot take first, which this thread owns from creation, while second is
    // separate and free.
    other = WaitForSingleObject(first, 0);
    if (WaitForSingleObject(second, 0) == WAIT_OBJECT_0) ReleaseMutex(second);
  }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(first));
  CloseHandle(first);
  CloseHandle(second);
}

}  // namespace
