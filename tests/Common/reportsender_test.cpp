// The report sender: order, posting while a send is in progress, a failing transport, and the
// end: a send in progress finishes, later ones get only the time left, the rest is dropped.
// The transport is a recorder here; the sender over HTTP is in report_test.
#include "ReportSender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using std::chrono::milliseconds;

// The reports a transport got, with their limits; `onSend` runs on the sender's thread.
struct Recorder {
  std::mutex mutex;
  std::vector<std::pair<std::string, long>> sent;
  std::function<void(const std::string&)> onSend;

  ReportSender::Transport transport() {
    return [this](const std::string& url, milliseconds limit) {
      {
        std::lock_guard lock(mutex);
        sent.emplace_back(url, static_cast<long>(limit.count()));
      }
      if (onSend) onSend(url);
    };
  }
  std::vector<std::string> urls() {
    std::lock_guard lock(mutex);
    std::vector<std::string> result;
    for (const auto& entry : sent) result.push_back(entry.first);
    return result;
  }
};

TEST(ReportSender, SendsInPostOrderWithTheFullLimit) {
  Recorder recorder;
  ReportSender sender(recorder.transport());
  std::vector<std::string> posted;
  for (int k = 0; k < 50; ++k) posted.push_back("r" + std::to_string(k));
  for (const std::string& url : posted) sender.Post(url);
  ASSERT_TRUE(sender.WaitUntilIdle(std::chrono::minutes(1)));
  EXPECT_EQ(recorder.urls(), posted);
  for (const auto& entry : recorder.sent) EXPECT_EQ(entry.second, 7000);
  EXPECT_EQ(sender.Finish(), 0u);
}

TEST(ReportSender, KeepsEachThreadsOrder) {
  Recorder recorder;
  ReportSender sender(recorder.transport());
  auto poster = [&sender](char name) {
    for (int k = 0; k < 200; ++k) sender.Post(name + std::to_string(k));
  };
  std::thread a(poster, 'a'), b(poster, 'b');
  a.join();
  b.join();
  ASSERT_TRUE(sender.WaitUntilIdle(std::chrono::minutes(1)));
  int next[2] = {0, 0};
  for (const std::string& url : recorder.urls()) {
    int& expected = next[url[0] - 'a'];
    EXPECT_EQ(std::stoi(url.substr(1)), expected) << url;
    expected = std::stoi(url.substr(1)) + 1;
  }
  EXPECT_EQ(next[0], 200);
  EXPECT_EQ(next[1], 200);
}

TEST(ReportSender, FailingTransportDropsOnlyThatReport) {
  Recorder recorder;
  recorder.onSend = [](const std::string& url) {
    if (url == "bad") throw std::runtime_error("no network");
  };
  ReportSender sender(recorder.transport());
  for (const char* url : {"a", "bad", "b"}) sender.Post(url);
  ASSERT_TRUE(sender.WaitUntilIdle(std::chrono::minutes(1)));
  EXPECT_EQ(recorder.urls(), (std::vector<std::string>{"a", "bad", "b"}));
}

// A clock that moves only when the transport says so: the send in progress at the end takes 1 s
// of a 3 s grace, the next gets the 2 s left and takes 2.5 s, and the rest is dropped, as is
// what is posted once the sender stopped taking reports.
TEST(ReportSender, EndGivesTheQueueOneGraceAndDropsTheRest) {
  std::atomic<long> nowMs{0};
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  Recorder recorder;
  recorder.onSend = [&](const std::string& url) {
    if (url == "in progress") {
      started.set_value();
      released.wait();
      nowMs += 1000;
    } else {
      nowMs += 2500;
    }
  };
  ReportSender sender(recorder.transport(), [&] {
    return std::chrono::steady_clock::time_point(milliseconds(nowMs.load()));
  });
  sender.Post("in progress");
  started.get_future().wait();
  for (const char* url : {"second", "third", "fourth"}) sender.Post(url);  // none waits
  EXPECT_FALSE(sender.WaitUntilIdle(milliseconds(0)));
  sender.StopTaking(milliseconds(3000));
  sender.StopTaking(milliseconds(60000));  // the first deadline stands
  sender.Post("after the stop");
  release.set_value();
  EXPECT_EQ(sender.Finish(), 3u);
  EXPECT_EQ(recorder.sent,
            (std::vector<std::pair<std::string, long>>{{"in progress", 7000}, {"second", 2000}}));
  EXPECT_TRUE(sender.WaitUntilIdle(milliseconds(0)));
  EXPECT_EQ(sender.Finish(), 3u);  // a second end changes nothing
}

TEST(ReportSender, EndWithNothingQueuedSendsNothing) {
  Recorder recorder;
  ReportSender sender(recorder.transport());
  EXPECT_EQ(sender.Finish(milliseconds(0)), 0u);
  sender.Post("late");
  EXPECT_EQ(sender.Finish(), 1u);
  EXPECT_TRUE(recorder.urls().empty());
}

}  // namespace
