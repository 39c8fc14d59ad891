// The tests' HTTP server on 127.0.0.1.
#include "support/HttpServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace testsupport {
namespace {

// A proxy named by the environment would get the requests meant for the server. The environment
// is changed before main, while the process has one thread: any later change races with the
// threads that read it (libcurl on the report sender's thread, Qt Test's watchdog).
bool ClearProxyEnvironment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    if (std::getenv(name) != nullptr) ::unsetenv(name);
  }
  ::setenv("no_proxy", "127.0.0.1", 1);
  return true;
}
const bool g_proxyEnvironmentCleared = ClearProxyEnvironment();

}  // namespace

HttpServer::HttpServer() {
  (void)g_proxyEnvironmentCleared;
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listener_ < 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "test HTTP server cannot listen: errno " << errno;
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

HttpServer::~HttpServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopSignal_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
}

std::string HttpServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

void HttpServer::SetAnswer(Answer answer, int status, std::size_t bodySize,
                           std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  answer_ = answer;
  status_ = status;
  bodySize_ = bodySize;
  delay_ = delay;
  stopSignal_.notify_all();  // a connection held by Never is answered as now told
}

std::vector<std::string> HttpServer::RequestLines() const {
  std::lock_guard lock(mutex_);
  return requestLines_;
}

int HttpServer::ConnectionCount() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

bool HttpServer::WaitForStop(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return stopSignal_.wait_for(lock, delay, [this] { return stopping_; });
}

void HttpServer::Run() {
  while (!WaitForStop(std::chrono::milliseconds(0))) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 20) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    Serve(client);
    ::close(client);
  }
}

void HttpServer::Serve(int client) {
  // Read up to the end of the request head.
  std::string request;
  char chunk[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd readable{client, POLLIN, 0};
    if (::poll(&readable, 1, 20) <= 0) {
      if (WaitForStop(std::chrono::milliseconds(0))) return;
      continue;
    }
    const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
    if (got <= 0) return;
    request.append(chunk, static_cast<std::size_t>(got));
  }
  Answer answer;
  int status;
  std::size_t bodySize;
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(mutex_);
    requestLines_.push_back(request.substr(0, request.find("\r\n")));
    answer = answer_, status = status_, bodySize = bodySize_, delay = delay_;
  }
  if (answer == Answer::Never) {
    // Held until the server stops or a later SetAnswer says how to answer.
    std::unique_lock lock(mutex_);
    stopSignal_.wait(lock, [this] { return stopping_ || answer_ != Answer::Never; });
    if (stopping_) return;
    answer = answer_, status = status_, bodySize = bodySize_, delay = delay_;
  }
  if (answer == Answer::Slowly && WaitForStop(delay)) return;
  const std::string response = "HTTP/1.1 " + std::to_string(status) +
                               " Answer\r\nContent-Type: text/plain\r\n" +
                               "Content-Length: " + std::to_string(bodySize) +
                               "\r\nConnection: close\r\n\r\n" + std::string(bodySize, 'x');
  std::size_t sent = 0;
  while (sent < response.size()) {
    const ssize_t put =
        ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
    if (put <= 0) return;  // the client went away (it may abort a body too large for it)
    sent += static_cast<std::size_t>(put);
  }
}

}  // namespace testsupport
