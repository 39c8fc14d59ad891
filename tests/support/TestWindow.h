// A window on a thread of its own that records every message it receives, sent or posted, in
// the order it handles them, with copies of the engine records they point to.
// Threading: the window and its recording live on the window's thread; every public method may
// be called from any other thread (not from the window's own procedure).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PatchNotify.h"

namespace testsupport {

struct RecordedMessage {
  bool sent = false;  // true: SendMessageA; false: posted
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  // Copies of what lParam pointed to while the message was handled:
  std::string text;          // UM_UPDATE_TEXT, UM_UPDATE_REPORT
  PatchCounts counts{};      // UM_UPDATE_RANGE
  PatchProgress progress{};  // UM_UPDATE_PROGRESS
};

// "S 0x4503 (1, text)" style, for assertion messages.
std::ostream& operator<<(std::ostream& out, const RecordedMessage& message);

class TestWindow {
 public:
  // Starts the thread and creates the window on it. Every sent message returns sendResult.
  explicit TestWindow(LRESULT sendResult = 0);
  ~TestWindow();  // Stop()
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  DWORD threadId() const { return threadId_; }

  // Calls `hook` on the window's thread with each sent message as it is handled, while the
  // sender still waits. Set it before anything is sent.
  void OnSent(std::function<void(const RecordedMessage&)> hook) { onSent_ = std::move(hook); }

  // Waits until every message posted to the window before this call has been handled.
  void Flush();
  // Destroys the window and ends its thread; later sends return 0 and posts fail.
  void Stop();

  std::vector<RecordedMessage> Messages() const;
  // Only the sent ones, or only those with one number.
  std::vector<RecordedMessage> Sent() const;
  std::vector<RecordedMessage> Sent(UINT message) const;
  // The numbers of the sent messages, in order.
  std::vector<UINT> SentNumbers() const;
  // The posted UM_UPDATE_REPORT records as (step code, text), in order.
  std::vector<std::pair<std::uint32_t, std::string>> PostedEvents() const;
  void Clear();

 private:
  void Run();
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

  const LRESULT sendResult_;
  HWND hwnd_ = nullptr;
  DWORD threadId_ = 0;
  bool dispatching_ = false;  // window thread only: inside DispatchMessageA, i.e. posted
  std::function<void(const RecordedMessage&)> onSent_;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<RecordedMessage> messages_;
  std::uint64_t flushesPosted_ = 0;
  std::uint64_t flushesHandled_ = 0;
  bool ready_ = false;
  std::thread thread_;
};

}  // namespace testsupport
