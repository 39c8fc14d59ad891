// The usage reports' sender thread and the process's one sender.
#include "ReportSender.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ZUcurl.h"

ReportSender::ReportSender(Transport transport, Clock clock)
    : transport_(std::move(transport)), clock_(std::move(clock)), thread_([this] { Run(); }) {}

ReportSender::~ReportSender() { Finish(kTimeLimit); }

std::chrono::steady_clock::time_point ReportSender::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void ReportSender::Post(std::string url) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ++dropped_;
      return;
    }
    queue_.push_back(std::move(url));
  }
  wake_.notify_one();
}

bool ReportSender::WaitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !sending_; });
}

void ReportSender::StopTaking(std::chrono::milliseconds grace) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    deadline_ = Now() + grace;
  }
  wake_.notify_one();
}

std::size_t ReportSender::Finish(std::chrono::milliseconds grace) {
  StopTaking(grace);
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  return dropped_;
}

void ReportSender::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    if (queue_.empty()) break;  // stopping with nothing left
    std::chrono::milliseconds limit = kTimeLimit;
    if (stopping_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Now());
      if (left.count() <= 0) {
        dropped_ += queue_.size();
        queue_.clear();
        break;
      }
      limit = std::min(limit, left);
    }
    const std::string url = std::move(queue_.front());
    queue_.pop_front();
    sending_ = true;
    lock.unlock();
    try {
      transport_(url, limit);
    } catch (...) {
      // Best effort: a report that cannot be sent is not retried.
    }
    lock.lock();
    sending_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
  idle_.notify_all();
}

ReportSender& TheReportSender() {
  // Made at the first report, after libcurl's set-up and the log holders, so it is destroyed
  // (and its thread finished) before them.
  static ReportSender sender([](const std::string& url, std::chrono::milliseconds limit) {
    std::vector<char> response(kResponseBufferSize);
    HttpGetWithin(url.c_str(), response.data(), limit);
  });
  return sender;
}
