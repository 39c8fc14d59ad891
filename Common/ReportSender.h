// The thread that sends the usage reports: callers hand it a finished report URL and go on at
// once; it sends one report at a time, in the order they were handed over, each within the
// transfer limit. At the end it gets at most one transfer limit to send what is still queued;
// what is left then is dropped (a report is best effort).
// Threading: Post, WaitUntilIdle and StopTaking may be called from any thread; the transport
// runs on the sender's own thread only. The process's sender (TheReportSender) is made at the
// first report and finished as static objects are destroyed, before libcurl's clean-up and the
// log holders that its GETs use.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class ReportSender {
 public:
  // Sends one report URL, taking at most `limit` for the whole transfer. Runs on the sender's
  // thread; an exception it throws drops that report.
  using Transport = std::function<void(const std::string& url, std::chrono::milliseconds limit)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The transfer limit of one report, and the time the queue gets at the end.
  static constexpr std::chrono::milliseconds kTimeLimit{7000};

  // Starts the sender's thread. `clock` tells the time for the end's deadline (tests replace
  // it); none means the steady clock.
  explicit ReportSender(Transport transport, Clock clock = nullptr);
  // Finish(kTimeLimit).
  ~ReportSender();
  ReportSender(const ReportSender&) = delete;
  ReportSender& operator=(const ReportSender&) = delete;

  // Queues a report behind those posted before it and returns at once. Once the sender stops
  // taking reports, a posted report is dropped.
  void Post(std::string url);

  // Waits until every report posted so far has been sent (or dropped), at most `timeout`; true
  // when nothing is left to send.
  bool WaitUntilIdle(std::chrono::milliseconds timeout);

  // Stops taking reports; what is queued may still be sent until `grace` has passed: a send in
  // progress ends within its own limit, a later one gets only the time left, and what is queued
  // when the time is up is dropped. Only the first call sets the deadline. Returns at once.
  void StopTaking(std::chrono::milliseconds grace);

  // StopTaking(grace), then waits for the sender's thread to end. Returns the number of reports
  // dropped (posted but never sent).
  std::size_t Finish(std::chrono::milliseconds grace = kTimeLimit);

 private:
  void Run();
  std::chrono::steady_clock::time_point Now() const;

  Transport transport_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;  // a report was posted, or the sender is to stop
  std::condition_variable idle_;  // the queue ran empty with no send in progress
  std::deque<std::string> queue_;
  bool sending_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::size_t dropped_ = 0;
  std::thread thread_;  // last: it starts once everything above is built
};

// The process's sender: it sends with HttpGet (HttpGetWithin the time left, at the end). Made at
// its first use.
ReportSender& TheReportSender();
