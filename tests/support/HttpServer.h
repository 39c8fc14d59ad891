// A small HTTP/1.1 server on 127.0.0.1 for tests of code that sends requests: it listens on a
// free port, records the request line of every request ("GET /path?query HTTP/1.1") and answers
// as told: at once, after a delay, never (the connection stays open until the server stops or a
// later SetAnswer tells it how to answer), or with a body of a given size. One connection at a
// time, closed after the answer. A program that links the server has the proxy settings of its
// environment cleared before main (while it has one thread), so that requests to the server go
// straight to it on any machine.
// Threading: the server runs its own thread; every method may be called from the test thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class HttpServer {
 public:
  enum class Answer { Now, Slowly, Never };

  // Starts listening; ADD_FAILURE()s and leaves port() 0 when
  // listening fails.
  HttpServer();
  // Stops the server, also while it holds a connection open.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:<port>"
  std::string host() const;

  // How the following requests are answered: status code and body size ("x" repeated). A request
  // held by Never is then answered this way too.
  void SetAnswer(Answer answer, int status = 200, std::size_t bodySize = 2,
                 std::chrono::milliseconds delay = std::chrono::milliseconds(0));

  std::vector<std::string> RequestLines() const;
  // Connections accepted so far, also those that sent nothing.
  int ConnectionCount() const;

 private:
  void Run();
  void Serve(int client);
  // Waits until the server stops or the delay passes; true when it stops.
  bool WaitForStop(std::chrono::milliseconds delay);

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable stopSignal_;
  bool stopping_ = false;
  Answer answer_ = Answer::Now;
  int status_ = 200;
  std::size_t bodySize_ = 2;
  std::chrono::milliseconds delay_{0};
  std::vector<std::string> requestLines_;
  int connections_ = 0;
};

}  // namespace testsupport
