// Windows owned by threads: sent and posted messages, their order, nested loops, dead windows
// and the wake-up hook that lets a foreign event loop own a window.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Win32.h"

namespace {

using Proc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

constexpr UINT kQuit = WM_APP + 1;
constexpr UINT kA = WM_USER + 1;
constexpr UINT kB = WM_USER + 2;
constexpr UINT kC = WM_USER + 3;
constexpr UINT kModal = WM_USER + 10;
constexpr UINT kEndModal = WM_USER + 11;

// A log of handled messages, shared by procedures on several threads.
class Journal {
 public:
  void Add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// One window on a thread of its own. The thread creates the window, installs a wake-up hook
// that counts arrivals, and waits for Start() before it runs `body` (by default a message loop
// that ends on kQuit, which Join posts), so a test can queue messages in a known order first.
class WindowThread {
 public:
  explicit WindowThread(Proc proc, std::function<void(HWND)> body = nullptr) : loops_(!body) {
    thread_ = std::thread([this, proc = std::move(proc), body = std::move(body)] {
      HWND hwnd = CreateMessageWindow([proc](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == kQuit) {
          PostQuitMessage(0);
          return 0;
        }
        return proc(w, m, wp, lp);
      });
      platform::SetThreadMessageWakeup([this] {
        std::lock_guard lock(mutex_);
        ++arrivals_;
        hookThreads_.push_back(GetCurrentThreadId());
        cv_.notify_all();
      });
      std::unique_lock lock(mutex_);
      hwnd_ = hwnd;
      threadId_ = GetCurrentThreadId();
      cv_.notify_all();
      cv_.wait(lock, [this] { return started_; });
      lock.unlock();
      if (body) {
        body(hwnd);
      } else {
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
      }
    });
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return hwnd_ != nullptr; });
  }
  ~WindowThread() { Join(); }

  HWND hwnd() const { return hwnd_; }
  DWORD threadId() const { return threadId_; }

  void Start() {
    std::lock_guard lock(mutex_);
    started_ = true;
    cv_.notify_all();
  }
  // Waits until n messages (sent or posted) have arrived for the thread since it began.
  void WaitArrivals(int n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return arrivals_ >= n; });
  }
  std::vector<DWORD> HookThreads() {
    std::lock_guard lock(mutex_);
    return hookThreads_;
  }
  void Join() {
    if (!thread_.joinable()) return;
    Start();
    if (loops_) PostMessageA(hwnd_, kQuit, 0, 0);
    thread_.join();
  }

 private:
  const bool loops_;
  std::mutex mutex_;
  std::condition_variable cv_;
  HWND hwnd_ = nullptr;
  DWORD threadId_ = 0;
  bool started_ = false;
  int arrivals_ = 0;
  std::vector<DWORD> hookThreads_;
  std::thread thread_;
};

Proc Recorder(Journal& journal, const char* tag = "") {
  return [&journal, tag](HWND, UINT m, WPARAM wp, LPARAM) -> LRESULT {
    journal.Add(tag + std::to_string(m - WM_USER) + ":" + std::to_string(wp));
    return static_cast<LRESULT>(wp) * 10;
  };
}

using Entries = std::vector<std::string>;

TEST(MessagesSameThread, SendCallsTheProcedureDirectlyAndPostsWaitForTheLoop) {
  Journal journal;
  HWND hwnd = CreateMessageWindow(Recorder(journal));
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(IsWindow(hwnd));

  EXPECT_EQ(SendMessageA(hwnd, kA, 4, 0), 40);
  EXPECT_TRUE(PostMessageA(hwnd, kB, 1, 0));
  EXPECT_TRUE(PostMessageA(hwnd, kC, 2, 0));
  EXPECT_EQ(journal.Entries(), (Entries{"1:4"}));

  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, kB);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, kC, kC, PM_REMOVE));  // filter skips kB
  EXPECT_EQ(msg.message, kC);
  EXPECT_EQ(msg.hwnd, hwnd);
  EXPECT_EQ(DispatchMessageA(&msg), 20);
  ASSERT_TRUE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, kB);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(TranslateMessage(&msg), FALSE);
  EXPECT_EQ(DefWindowProcA(hwnd, kA, 1, 2), 0);

  PostMessageA(hwnd, kA, 9, 0);
  PostQuitMessage(3);
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);  // posted messages come before the quit
  EXPECT_EQ(msg.message, kA);
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);

  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(GetMessageA(&msg, hwnd, 0, 0), -1);
}

TEST(MessagesCrossThread, SendBlocksUntilTheOwnerHandledItAndReturnsItsResult) {
  std::atomic<bool> senderReturned{false};
  std::atomic<DWORD> handledOn{0};
  std::atomic<bool> returnedBeforeHandling{true};
  WindowThread owner([&](HWND, UINT, WPARAM wp, LPARAM lp) -> LRESULT {
    handledOn = GetCurrentThreadId();
    returnedBeforeHandling = senderReturned.load();
    return static_cast<LRESULT>(wp) + lp;
  });
  LRESULT result = 0;
  std::thread sender([&] {
    result = SendMessageA(owner.hwnd(), kA, 40, 2);
    senderReturned = true;
  });
  owner.WaitArrivals(1);  // queued, owner not yet pumping
  EXPECT_FALSE(senderReturned);
  owner.Start();
  sender.join();
  EXPECT_EQ(result, 42);
  EXPECT_FALSE(returnedBeforeHandling);
  EXPECT_EQ(handledOn, owner.threadId());

  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(owner.hwnd(), &pid), owner.threadId());
  EXPECT_EQ(pid, GetCurrentProcessId());
  EXPECT_EQ(GetForegroundWindow(), nullptr);
}

TEST(MessagesCrossThread, SentMessagesComeFirstAndEachKindKeepsItsOrder) {
  Journal journal;
  WindowThread owner(Recorder(journal));
  int arrivals = 0;
  auto post = [&](UINT m, WPARAM wp) {
    ASSERT_TRUE(PostMessageA(owner.hwnd(), m, wp, 0));
    owner.WaitArrivals(++arrivals);
  };
  std::vector<std::thread> senders;
  std::vector<LRESULT> results(2);
  auto send = [&](UINT m, WPARAM wp, int slot) {
    senders.emplace_back([&, m, wp, slot] { results[slot] = SendMessageA(owner.hwnd(), m, wp, 0); });
    owner.WaitArrivals(++arrivals);
  };
  post(kA, 1);
  post(kB, 2);
  send(kC, 3, 0);
  send(kA, 4, 1);
  post(kC, 5);
  owner.Start();
  for (auto& s : senders) s.join();
  owner.Join();
  EXPECT_EQ(journal.Entries(), (Entries{"3:3", "1:4", "1:1", "2:2", "3:5"}));
  EXPECT_EQ(results, (std::vector<LRESULT>{30, 40}));
  // The hook ran on the sending and posting threads, never on the owner's.
  for (DWORD tid : owner.HookThreads()) EXPECT_NE(tid, owner.threadId());
}

// The owner thread runs a foreign event loop: the wake-up hook queues a task that pumps the
// layer's messages, like a queued call in a Qt loop. A window procedure may run such a loop
// again (a modal box) while it handles a sent message.
class ForeignLoop {
 public:
  void Post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    cv_.notify_all();
  }
  // Runs tasks until done() holds after one of them.
  void Run(const std::function<bool()>& done) {
    while (!done()) {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return !tasks_.empty(); });
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
};

TEST(MessagesNestedLoops, ModalLoopInsideASentMessageStillHandlesIncomingSends) {
  for (bool foreign : {false, true}) {
    SCOPED_TRACE(foreign ? "foreign loop with wake-up hook" : "GetMessageA loop");
    Journal journal;
    ForeignLoop loop;
    std::atomic<bool> inModal{false};
    bool quit = false;
    Proc proc = [&](HWND, UINT m, WPARAM wp, LPARAM) -> LRESULT {
      if (m == kModal) {
        journal.Add("modal begin");
        bool ended = false;
        inModal = true;
        if (foreign) {
          loop.Run([&] { return ended = !journal.Entries().empty() &&
                                        journal.Entries().back() == "end modal"; });
        } else {
          MSG msg;
          while (!ended && GetMessageA(&msg, nullptr, 0, 0) > 0) {
            DispatchMessageA(&msg);
            ended = msg.message == kEndModal;
          }
        }
        journal.Add("modal end");
        return 1;
      }
      if (m == kEndModal) {
        journal.Add("end modal");
        return 0;
      }
      if (m == kQuit) {
        quit = true;
        return 0;
      }
      journal.Add("ping " + std::to_string(wp));
      return 7;
    };
    HWND ownerHwnd = nullptr;
    std::mutex ready;
    std::condition_variable readyCv;
    std::thread owner([&] {
      HWND hwnd = CreateMessageWindow(proc);
      platform::SetThreadMessageWakeup([&loop] { loop.Post([] { platform::PumpPendingMessages(); }); });
      {
        std::lock_guard lock(ready);
        ownerHwnd = hwnd;
      }
      readyCv.notify_all();
      if (foreign) {
        loop.Run([&] { return quit; });
      } else {
        MSG msg;
        while (!quit && GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
      }
      DestroyWindow(hwnd);
    });
    {
      std::unique_lock lock(ready);
      readyCv.wait(lock, [&] { return ownerHwnd != nullptr; });
    }
    LRESULT modalResult = 0;
    std::thread worker([&] { modalResult = SendMessageA(ownerHwnd, kModal, 0, 0); });
    while (!inModal) std::this_thread::yield();
    EXPECT_EQ(SendMessageA(ownerHwnd, kA, 5, 0), 7);
    PostMessageA(ownerHwnd, kEndModal, 0, 0);
    worker.join();
    EXPECT_EQ(modalResult, 1);
    EXPECT_EQ(journal.Entries(), (Entries{"modal begin", "ping 5", "end modal", "modal end"}));
    PostMessageA(ownerHwnd, kQuit, 0, 0);  // ends the owner's loop, either kind
    owner.join();
  }
}

TEST(MessagesNestedLoops, PumpingAgainInsideAProcedureHandlesEachMessageOnceInOrder) {
  Journal journal;
  std::size_t nested = 0;
  std::size_t outer = 0;
  HWND self = nullptr;
  WindowThread owner(
      [&](HWND, UINT m, WPARAM wp, LPARAM) -> LRESULT {
        journal.Add(std::to_string(m - WM_USER) + ":" + std::to_string(wp));
        if (m == kA) {
          nested = platform::PumpPendingMessages();
          journal.Add("A done");
          // Posted while pumping: left for the next pump.
          PostMessageA(self, kC, 9, 0);
        }
        return 0;
      },
      [&](HWND) { outer = platform::PumpPendingMessages(); });
  self = owner.hwnd();
  PostMessageA(owner.hwnd(), kA, 1, 0);
  PostMessageA(owner.hwnd(), kB, 2, 0);
  std::thread sender([&] { SendMessageA(owner.hwnd(), kC, 3, 0); });
  owner.WaitArrivals(3);
  PostMessageA(owner.hwnd(), kB, 4, 0);
  owner.WaitArrivals(4);
  owner.Start();
  sender.join();
  owner.Join();
  EXPECT_EQ(journal.Entries(), (Entries{"3:3", "1:1", "2:2", "2:4", "A done"}));
  EXPECT_EQ(nested, 2u);
  EXPECT_EQ(outer, 2u);
}

TEST(MessagesDeadWindows, NullAndDeadWindowsRefuseEverything) {
  int calls = 0;
  Proc counting = [&](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++calls; };

  SetLastError(0);
  EXPECT_EQ(SendMessageA(nullptr, kA, 0, 0), 0);
  EXPECT_FALSE(PostMessageA(nullptr, kA, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));

  HWND destroyed = CreateMessageWindow(counting);
  ASSERT_TRUE(DestroyWindow(destroyed));
  HWND orphan = nullptr;  // its thread has ended
  std::thread([&] { orphan = CreateMessageWindow(counting); }).join();
  HWND foreign = nullptr;
  WindowThread other(counting);
  foreign = other.hwnd();

  for (HWND dead : {destroyed, orphan}) {
    SetLastError(0);
    EXPECT_FALSE(IsWindow(dead));
    EXPECT_FALSE(PostMessageA(dead, kA, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(SendMessageA(dead, kA, 0, 0), 0);
    EXPECT_FALSE(DestroyWindow(dead));
    DWORD pid = 1;
    EXPECT_EQ(GetWindowThreadProcessId(dead, &pid), 0u);
    EXPECT_EQ(pid, 0u);
  }
  EXPECT_EQ(calls, 0);

  SetLastError(0);
  EXPECT_FALSE(DestroyWindow(foreign));  // only the owner thread may
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(IsWindow(foreign));
  MSG msg{.hwnd = foreign, .message = kA, .wParam = 0, .lParam = 0, .time = 0};
  EXPECT_EQ(DispatchMessageA(&msg), 0);  // not ours to run
  EXPECT_EQ(calls, 0);
}

TEST(MessagesDeadWindows, SendReturnsWhenTheWindowDiesWhileTheSenderWaits) {
  for (bool threadEnds : {false, true}) {
    SCOPED_TRACE(threadEnds ? "owner thread ends" : "window destroyed");
    int calls = 0;
    WindowThread owner([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++calls; },
                       [threadEnds](HWND hwnd) {
                         if (!threadEnds) DestroyWindow(hwnd);
                       });
    LRESULT result = -1;
    std::thread sender([&] { result = SendMessageA(owner.hwnd(), kA, 0, 0); });
    PostMessageA(owner.hwnd(), kB, 0, 0);
    owner.WaitArrivals(2);
    owner.Start();
    sender.join();
    owner.Join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(IsWindow(owner.hwnd()));
  }
}

// What owning posts carry is released once when they are dropped undelivered, never when the
// receiver took them, and not when the post failed (the poster still owns it then).
std::atomic<int> g_releasedSum{0};
void CountRelease(LPARAM lParam) { g_releasedSum += static_cast<int>(lParam); }

TEST(MessagesDeadWindows, DroppedPostsReleaseWhatTheyOwn) {
  g_releasedSum = 0;
  HWND window = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  HWND other = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  ASSERT_TRUE(platform::PostMessageOwning(window, kA, 0, 1, &CountRelease));
  ASSERT_TRUE(platform::PostMessageOwning(window, kA, 0, 2, &CountRelease));
  ASSERT_TRUE(platform::PostMessageOwning(other, kA, 0, 8, &CountRelease));
  ASSERT_TRUE(PostMessageA(window, kB, 0, 16));  // a plain post owns nothing
  ASSERT_TRUE(platform::PostMessageOwning(window, kC, 0, 4, &CountRelease));
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.lParam, 1);  // taken: the receiver's now
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(g_releasedSum, 2 + 4);
  EXPECT_FALSE(platform::PostMessageOwning(window, kA, 0, 32, &CountRelease));
  EXPECT_EQ(g_releasedSum, 2 + 4);
  ASSERT_TRUE(PeekMessageA(&msg, other, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.lParam, 8);
  DestroyWindow(other);
  EXPECT_EQ(g_releasedSum, 2 + 4 + 8);

  // A thread that ends with posts still queued drops them too.
  g_releasedSum = 0;
  WindowThread owner([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; }, [](HWND) {});
  ASSERT_TRUE(platform::PostMessageOwning(owner.hwnd(), kA, 0, 64, &CountRelease));
  owner.WaitArrivals(1);
  owner.Start();
  owner.Join();
  EXPECT_EQ(g_releasedSum, 64);
}

TEST(MessagesCrossThread, ThreadsSendingToEachOtherDoNotDeadlock) {
  // The main thread waits in its send to the other window and meanwhile serves the other
  // window's send back to it.
  HWND mine = CreateMessageWindow([](HWND, UINT, WPARAM wp, LPARAM) -> LRESULT {
    return static_cast<LRESULT>(wp) + 1;
  });
  WindowThread other([mine](HWND, UINT, WPARAM wp, LPARAM) -> LRESULT {
    return SendMessageA(mine, kB, wp * 2, 0) * 3;
  });
  other.Start();
  EXPECT_EQ(SendMessageA(other.hwnd(), kA, 5, 0), 33);
  other.Join();
  DestroyWindow(mine);
}

}  // namespace
