// Windows, their owner threads' message queues, and sent and posted messages on POSIX.
// Each thread gets a queue the first time it touches the layer. A queue holds the calls sent to
// its windows from other threads and the posted messages; both are guarded by the queue's mutex,
// which also guards the liveness of the queue's windows. No two queue mutexes are ever held at
// once, and no mutex is held while a window procedure or a wake-up hook runs, so procedures may
// send, post, destroy windows and run nested message loops freely.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/WinMessages.h"

namespace {

struct ThreadQueue;

using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

struct Window {
  HWND handle = nullptr;
  WindowProc proc;
  std::shared_ptr<ThreadQueue> owner;
  DWORD ownerThreadId = 0;
  // Written by the owner thread under the owner queue's mutex; read by others for IsWindow.
  std::atomic<bool> alive{true};
};

// One cross-thread SendMessageA waiting for its result.
struct SendCall {
  std::shared_ptr<Window> window;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::shared_ptr<ThreadQueue> sender;
  LRESULT result = 0;  // both guarded by sender->mutex
  bool done = false;
};

struct PostedMessage {
  MSG msg;
  std::uint64_t seq;
  // Frees what lParam owns when the message is dropped undelivered; null for plain posts.
  void (*release)(LPARAM) = nullptr;
};

// Takes the payloads of the dropped posts that own one; the caller holds the queue's mutex and
// calls ReleaseDropped after letting it go.
using DroppedPayloads = std::vector<std::pair<void (*)(LPARAM), LPARAM>>;
void CollectDropped(const PostedMessage& posted, DroppedPayloads& dropped) {
  if (posted.release != nullptr) dropped.emplace_back(posted.release, posted.msg.lParam);
}
void ReleaseDropped(const DroppedPayloads& dropped) {
  for (const auto& [release, lParam] : dropped) release(lParam);
}

struct ThreadQueue {
  std::mutex mutex;
  std::condition_variable cv;  // new sent or posted message, a quit, or one of our sends done
  std::deque<std::shared_ptr<SendCall>> sent;
  std::deque<PostedMessage> posted;
  std::vector<std::shared_ptr<Window>> windows;
  std::function<void()> wakeup;
  std::uint64_t nextSeq = 0;
  bool quit = false;
  int quitCode = 0;
  bool ended = false;
};

// Live windows by handle value. Handles are numbers that are never reused, so a stale handle
// can only miss, never reach another window.
std::mutex& RegistryMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::unordered_map<HWND, std::shared_ptr<Window>>& Registry() {
  static auto* windows = new std::unordered_map<HWND, std::shared_ptr<Window>>;
  return *windows;
}

std::shared_ptr<Window> Lookup(HWND hWnd) {
  if (hWnd == nullptr) return nullptr;
  std::lock_guard lock(RegistryMutex());
  auto it = Registry().find(hWnd);
  return it == Registry().end() ? nullptr : it->second;
}

void Unregister(const std::vector<std::shared_ptr<Window>>& windows) {
  std::lock_guard lock(RegistryMutex());
  for (const auto& window : windows) Registry().erase(window->handle);
}

void Complete(SendCall& call, LRESULT result) {
  std::lock_guard lock(call.sender->mutex);
  call.result = result;
  call.done = true;
  call.sender->cv.notify_all();
}

void CompleteAll(const std::vector<std::shared_ptr<SendCall>>& calls) {
  for (const auto& call : calls) Complete(*call, 0);
}

void EndQueue(ThreadQueue& queue);

// The calling thread's queue; its windows die with the thread.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (queue) EndQueue(*queue);
  }
};
thread_local QueueHolder t_queue;

const std::shared_ptr<ThreadQueue>& CurrentQueue() {
  if (!t_queue.queue) t_queue.queue = std::make_shared<ThreadQueue>();
  return t_queue.queue;
}

void EndQueue(ThreadQueue& queue) {
  std::vector<std::shared_ptr<Window>> windows;
  std::vector<std::shared_ptr<SendCall>> calls;
  DroppedPayloads dropped;
  {
    std::lock_guard lock(queue.mutex);
    queue.ended = true;
    windows.swap(queue.windows);
    for (const auto& window : windows) window->alive = false;
    calls.assign(queue.sent.begin(), queue.sent.end());
    queue.sent.clear();
    for (const PostedMessage& posted : queue.posted) CollectDropped(posted, dropped);
    queue.posted.clear();
    queue.wakeup = nullptr;
  }
  CompleteAll(calls);
  ReleaseDropped(dropped);
  Unregister(windows);
}

DWORD TickCount() {
  using namespace std::chrono;
  return static_cast<DWORD>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

LRESULT Invoke(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam,
               LPARAM lParam) {
  // The caller's reference keeps the procedure alive even if it destroys its own window.
  if (!window->alive || !window->proc) return 0;
  return window->proc(window->handle, message, wParam, lParam);
}

// Runs one call sent from another thread; the sender is released even if the procedure throws.
void HandleSent(const std::shared_ptr<SendCall>& call) {
  struct Release {
    SendCall& call;
    LRESULT result = 0;
    ~Release() { Complete(call, result); }
  } release{*call};
  release.result = Invoke(call->window, call->message, call->wParam, call->lParam);
}

// Takes and runs the oldest pending sent call of the queue; false when there is none.
bool HandleOneSent(ThreadQueue& queue) {
  std::shared_ptr<SendCall> call;
  {
    std::lock_guard lock(queue.mutex);
    if (queue.sent.empty()) return false;
    call = std::move(queue.sent.front());
    queue.sent.pop_front();
  }
  HandleSent(call);
  return true;
}

bool Matches(const MSG& msg, HWND hWnd, UINT min, UINT max) {
  if (hWnd != nullptr && msg.hwnd != hWnd) return false;
  if (min == 0 && max == 0) return true;
  return msg.message >= min && msg.message <= max;
}

// The oldest matching posted message older than seqLimit; the caller holds the queue's mutex.
std::deque<PostedMessage>::iterator FindPosted(ThreadQueue& queue, HWND hWnd, UINT min, UINT max,
                                               std::uint64_t seqLimit) {
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if (it->seq >= seqLimit) break;
    if (Matches(it->msg, hWnd, min, max)) return it;
  }
  return queue.posted.end();
}

MSG QuitMessage(int code) {
  return MSG{nullptr, WM_QUIT, static_cast<WPARAM>(code), 0, TickCount()};
}

// Lets enqueue add to the queue of the window's owner, then calls the owner's wake-up hook
// outside the lock. False, with nothing queued, when the window or its thread is gone.
template <typename Enqueue>
bool QueueFor(const std::shared_ptr<Window>& window, Enqueue enqueue) {
  std::function<void()> wakeup;
  const std::shared_ptr<ThreadQueue> owner = window->owner;
  if (!owner) return false;
  {
    std::lock_guard lock(owner->mutex);
    if (!window->alive || owner->ended) return false;
    enqueue(*owner);
    owner->cv.notify_all();
    wakeup = owner->wakeup;
  }
  if (wakeup) wakeup();
  return true;
}

}  // namespace

HWND CreateMessageWindow(std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> proc) {
  static std::atomic<std::uintptr_t> nextId{1};
  auto window = std::make_shared<Window>();
  // Handle values are multiples of 16 so that they look like (and align like) pointers.
  window->handle = reinterpret_cast<HWND>(nextId.fetch_add(1) << 4);
  window->proc = std::move(proc);
  window->owner = CurrentQueue();
  window->ownerThreadId = GetCurrentThreadId();
  {
    std::lock_guard lock(window->owner->mutex);
    window->owner->windows.push_back(window);
  }
  std::lock_guard lock(RegistryMutex());
  Registry().emplace(window->handle, window);
  return window->handle;
}

BOOL DestroyWindow(HWND hWnd) {
  const auto window = Lookup(hWnd);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const auto& queue = CurrentQueue();
  if (window->owner != queue) {
    SetLastError(window->alive ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::vector<std::shared_ptr<SendCall>> calls;
  DroppedPayloads dropped;
  {
    std::lock_guard lock(queue->mutex);
    if (!window->alive) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    window->alive = false;
    std::erase(queue->windows, window);
    for (auto it = queue->sent.begin(); it != queue->sent.end();) {
      if ((*it)->window == window) {
        calls.push_back(std::move(*it));
        it = queue->sent.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(queue->posted, [hWnd, &dropped](const PostedMessage& p) {
      if (p.msg.hwnd != hWnd) return false;
      CollectDropped(p, dropped);
      return true;
    });
  }
  CompleteAll(calls);
  ReleaseDropped(dropped);
  Unregister({window});
  return TRUE;
}

BOOL IsWindow(HWND hWnd) {
  const auto window = Lookup(hWnd);
  return window != nullptr && window->alive ? TRUE : FALSE;
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

LRESULT SendMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const auto window = Lookup(hWnd);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const auto& self = CurrentQueue();
  if (window->owner == self) return Invoke(window, msg, wParam, lParam);

  auto call = std::make_shared<SendCall>();
  call->window = window;
  call->message = msg;
  call->wParam = wParam;
  call->lParam = lParam;
  call->sender = self;
  if (!QueueFor(window, [&call](ThreadQueue& owner) { owner.sent.push_back(call); })) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // While waiting, serve the calls sent to this thread's own windows.
  std::unique_lock lock(self->mutex);
  while (!call->done) {
    if (!self->sent.empty()) {
      auto incoming = std::move(self->sent.front());
      self->sent.pop_front();
      lock.unlock();
      HandleSent(incoming);
      lock.lock();
      continue;
    }
    self->cv.wait(lock);
  }
  return call->result;
}

namespace {

BOOL Post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, void (*release)(LPARAM)) {
  const auto window = Lookup(hWnd);
  const bool queued = window != nullptr && QueueFor(window, [&](ThreadQueue& owner) {
                        owner.posted.push_back({MSG{hWnd, msg, wParam, lParam, TickCount()},
                                                owner.nextSeq++, release});
                      });
  if (!queued) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL PostMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Post(hWnd, msg, wParam, lParam, nullptr);
}

BOOL GetMessageA(LPMSG msg, HWND hWnd, UINT msgFilterMin, UINT msgFilterMax) {
  if (hWnd != nullptr && !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  const auto& queue = CurrentQueue();
  for (;;) {
    while (HandleOneSent(*queue)) {
    }
    std::unique_lock lock(queue->mutex);
    if (!queue->sent.empty()) continue;
    auto it = FindPosted(*queue, hWnd, msgFilterMin, msgFilterMax, UINT64_MAX);
    if (it != queue->posted.end()) {
      *msg = it->msg;
      queue->posted.erase(it);
      return TRUE;
    }
    if (queue->quit) {
      queue->quit = false;
      *msg = QuitMessage(queue->quitCode);
      return 0;
    }
    queue->cv.wait(lock);
  }
}

BOOL PeekMessageA(LPMSG msg, HWND hWnd, UINT msgFilterMin, UINT msgFilterMax, UINT removeMsg) {
  const auto& queue = CurrentQueue();
  while (HandleOneSent(*queue)) {
  }
  std::lock_guard lock(queue->mutex);
  auto it = FindPosted(*queue, hWnd, msgFilterMin, msgFilterMax, UINT64_MAX);
  if (it != queue->posted.end()) {
    *msg = it->msg;
    if (removeMsg & PM_REMOVE) queue->posted.erase(it);
    return TRUE;
  }
  if (queue->quit) {
    *msg = QuitMessage(queue->quitCode);
    if (removeMsg & PM_REMOVE) queue->quit = false;
    return TRUE;
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
  if (msg == nullptr) return 0;
  const auto window = Lookup(msg->hwnd);
  if (window == nullptr || window->owner != CurrentQueue()) return 0;
  return Invoke(window, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
  const auto& queue = CurrentQueue();
  std::lock_guard lock(queue->mutex);
  queue->quit = true;
  queue->quitCode = exitCode;
  queue->cv.notify_all();
}

HWND GetForegroundWindow() { return nullptr; }

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD processId) {
  const auto window = Lookup(hWnd);
  const bool live = window != nullptr && window->alive;
  if (processId != nullptr) *processId = live ? GetCurrentProcessId() : 0;
  if (!live) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return window->ownerThreadId;
}

namespace platform {

BOOL PostMessageOwning(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, void (*release)(LPARAM)) {
  return Post(hWnd, msg, wParam, lParam, release);
}

void SetThreadMessageWakeup(std::function<void()> wakeup) {
  const auto& queue = CurrentQueue();
  std::lock_guard lock(queue->mutex);
  queue->wakeup = std::move(wakeup);
}

std::size_t PumpPendingMessages() {
  const auto& queue = CurrentQueue();
  std::uint64_t seqLimit;
  {
    std::lock_guard lock(queue->mutex);
    seqLimit = queue->nextSeq;
  }
  std::size_t handled = 0;
  for (;;) {
    if (HandleOneSent(*queue)) {
      ++handled;
      continue;
    }
    MSG msg;
    {
      std::lock_guard lock(queue->mutex);
      auto it = FindPosted(*queue, nullptr, 0, 0, seqLimit);
      if (it == queue->posted.end()) break;
      msg = it->msg;
      queue->posted.erase(it);
    }
    DispatchMessageA(&msg);
    ++handled;
  }
  return handled;
}

}  // namespace platform
