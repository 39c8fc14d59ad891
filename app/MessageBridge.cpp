// MessageBridge: platform windows on the Qt UI thread, pumped from the Qt event loop.
#include "MessageBridge.h"

#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

// What the wake-up hook of one thread reaches. The hook may still run once after it was
// removed (a sender fetched it just before), so it holds this state by shared pointer and finds
// the receiver gone instead of a dangling pointer.
struct PumpState {
  std::mutex mutex;
  QObject* receiver = nullptr;  // lives on the UI thread; null once the last bridge is gone
  std::atomic<bool> scheduled{false};
};

// Per UI thread: the live bridges and the state of the installed hook.
struct ThreadBridges {
  int count = 0;
  std::shared_ptr<PumpState> state;
};
thread_local ThreadBridges t_bridges;

void pumpNow(const std::shared_ptr<PumpState>& state) {
  // Cleared before pumping: a message that arrives while we pump schedules another pass.
  state->scheduled.store(false);
  platform::PumpPendingMessages();
}

void wake(const std::shared_ptr<PumpState>& state) {
  if (state->scheduled.exchange(true)) return;
  std::lock_guard lock(state->mutex);
  if (state->receiver == nullptr) return;
  QMetaObject::invokeMethod(
      state->receiver, [state] { pumpNow(state); }, Qt::QueuedConnection);
}

void acquireHook() {
  if (t_bridges.count++ > 0) return;
  auto state = std::make_shared<PumpState>();
  state->receiver = new QObject;
  t_bridges.state = state;
  platform::SetThreadMessageWakeup([state] { wake(state); });
}

void releaseHook() {
  if (--t_bridges.count > 0) return;
  platform::SetThreadMessageWakeup({});
  std::shared_ptr<PumpState> state = std::move(t_bridges.state);
  QObject* receiver = nullptr;
  {
    std::lock_guard lock(state->mutex);
    receiver = state->receiver;
    state->receiver = nullptr;
  }
  // Deleting the receiver drops the pump calls still queued for it.
  delete receiver;
}

}  // namespace

MessageBridge::MessageBridge(Procedure procedure) {
  acquireHook();
  m_hWnd = CreateMessageWindow(std::move(procedure));
}

MessageBridge::~MessageBridge() {
  DestroyWindow(m_hWnd);
  releaseHook();
}

void EnableControl(HWND hWnd, BOOL enable) { SendMessageA(hWnd, WM_ENABLE, enable, 0); }
