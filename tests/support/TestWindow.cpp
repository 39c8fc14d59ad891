// The recording window on its own thread.
#include "TestWindow.h"

#include <algorithm>
#include <ios>

namespace testsupport {
namespace {

// The window's own control messages, far from the engine's numbers; never recorded.
constexpr UINT kFlushMessage = WM_APP + 0x3F00;  // (token, 0)
constexpr UINT kStopMessage = WM_APP + 0x3F01;

}  // namespace

// Prints a message as S (sent) or P (posted), then its number in hex and its parameters. The
// stream's flags are saved and restored so the hex setting does not leak into later output.
std::ostream& operator<<(std::ostream& out, const RecordedMessage& m) {
  const auto flags = out.flags();
  out << (m.sent ? "S " : "P ") << std::hex << std::showbase << m.message << std::dec << " ("
      << m.wParam << ", ";
  switch (m.message) {
    case UM_UPDATE_TEXT:
    case UM_UPDATE_REPORT:
      out << '"' << m.text << '"';
      break;
    case UM_UPDATE_RANGE:
      out << "counts " << m.counts.total << '/' << m.counts.newFiles << '/'
          << m.counts.updateFiles << '/' << m.counts.deleteFiles;
      break;
    case UM_UPDATE_PROGRESS:
      out << "progress " << m.progress.done << " of " << m.progress.total;
      break;
    default:
      out << m.lParam;
  }
  out.flags(flags);
  return out << ')';
}

// Blocks until Run has created the window and stored its handle and thread id, so hwnd_ is valid
// before any caller posts to it.
TestWindow::TestWindow(LRESULT sendResult) : sendResult_(sendResult) {
  thread_ = std::thread([this] { Run(); });
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return ready_; });
}

TestWindow::~TestWindow() { Stop(); }

void TestWindow::Run() {
  HWND hwnd = CreateMessageWindow(
      [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) {
        return Handle(message, wParam, lParam);
      });
  {
    std::lock_guard lock(mutex_);
    hwnd_ = hwnd;
    threadId_ = GetCurrentThreadId();
    ready_ = true;
  }
  cv_.notify_all();
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    // Sent messages reach the procedure inside GetMessageA, posted ones only through here.
    dispatching_ = true;
    DispatchMessageA(&msg);
    dispatching_ = false;
  }
  DestroyWindow(hwnd);
}

LRESULT TestWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kFlushMessage) {
    {
      std::lock_guard lock(mutex_);
      // max keeps the highest token seen, so a Flush waiting for an earlier token is also released
      // by a later one.
      flushesHandled_ = std::max<std::uint64_t>(flushesHandled_, wParam);
    }
    cv_.notify_all();
    return 0;
  }
  if (message == kStopMessage) {
    PostQuitMessage(0);
    return 0;
  }
  RecordedMessage record;
  record.sent = !dispatching_;
  record.message = message;
  record.wParam = wParam;
  record.lParam = lParam;
  if (lParam != 0) {
    switch (message) {
      case UM_UPDATE_TEXT:
        record.text = reinterpret_cast<const char*>(lParam);
        break;
      case UM_UPDATE_REPORT:
        record.text = reinterpret_cast<const char*>(lParam);
        // A posted record hands its text copy over to the receiver.
        if (!record.sent) ReleaseEventText(lParam);
        break;
      case UM_UPDATE_RANGE:
        record.counts = *reinterpret_cast<const PatchCounts*>(lParam);
        break;
      case UM_UPDATE_PROGRESS:
        record.progress = *reinterpret_cast<const PatchProgress*>(lParam);
        break;
      default:
        break;
    }
  }
  // onSent_ runs before mutex_ is taken, so the callback is not called under the lock.
  if (record.sent && onSent_) onSent_(record);
  const bool sent = record.sent;
  std::lock_guard lock(mutex_);
  messages_.push_back(std::move(record));
  // Only sent messages return the configured result; posted ones return 0.
  return sent ? sendResult_ : 0;
}

void TestWindow::Flush() {
  std::uint64_t token;
  {
    std::lock_guard lock(mutex_);
    token = ++flushesPosted_;
  }
  // Posted messages are handled in order, so once this token is handled, everything posted before
  // it has been recorded.
  if (!PostMessageA(hwnd_, kFlushMessage, static_cast<WPARAM>(token), 0)) return;  // stopped
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return flushesHandled_ >= token; });
}

void TestWindow::Stop() {
  // Stop can run twice, explicitly and then from the destructor. After the join the thread is no
  // longer joinable, so the second call returns here.
  if (!thread_.joinable()) return;
  // kStopMessage makes Handle call PostQuitMessage, which ends the GetMessageA loop; Run then
  // destroys the window on its own thread.
  PostMessageA(hwnd_, kStopMessage, 0, 0);
  thread_.join();
}

std::vector<RecordedMessage> TestWindow::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<RecordedMessage> TestWindow::Sent() const {
  std::vector<RecordedMessage> result;
  // Messages returns a copy, so moving out of its elements leaves the recorded list untouched.
  for (auto& m : Messages()) {
    if (m.sent) result.push_back(std::move(m));
  }
  return result;
}

std::vector<RecordedMessage> TestWindow::Sent(UINT message) const {
  std::vector<RecordedMessage> result;
  for (auto& m : Messages()) {
    if (m.sent && m.message == message) result.push_back(std::move(m));
  }
  return result;
}

std::vector<UINT> TestWindow::SentNumbers() const {
  std::vector<UINT> result;
  for (const auto& m : Messages()) {
    if (m.sent) result.push_back(m.message);
  }
  return result;
}

std::vector<std::pair<std::uint32_t, std::string>> TestWindow::PostedEvents() const {
  std::vector<std::pair<std::uint32_t, std::string>> result;
  for (auto& m : Messages()) {
    if (!m.sent && m.message == UM_UPDATE_REPORT) {
      // Collects (wParam, text) pairs for posted report messages only, in the order they arrived.
      result.emplace_back(static_cast<std::uint32_t>(m.wParam), std::move(m.text));
    }
  }
  return result;
}

void TestWindow::Clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

}  // namespace testsupport
