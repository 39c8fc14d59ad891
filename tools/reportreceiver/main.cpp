// reportreceiver: a tiny HTTP server on this machine that stands in for the monitoring endpoint.
// It prints one line per request it receives (the request target, which carries the report's
// query) and answers 200 with a short body, one connection at a time.
//
//   reportreceiver [host:port]      default 127.0.0.1:8087
//
// It ends on SIGINT or SIGTERM. Threading: one thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

// "host:port" => host and port; false when it is not of that form.
bool parseHostPort(const std::string& text, std::string& host, int& port) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  char* end = nullptr;
  const long value = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || value <= 0 || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

// The value of `key` in the query of `target` ("" when absent): "/c?a=1&b=2", "b" => "2".
std::string queryValue(const std::string& target, const std::string& key) {
  const std::size_t query = target.find('?');
  if (query == std::string::npos) return {};
  std::size_t at = query + 1;
  while (at < target.size()) {
    std::size_t end = target.find('&', at);
    if (end == std::string::npos) end = target.size();
    const std::string pair = target.substr(at, end - at);
    if (pair.compare(0, key.size() + 1, key + "=") == 0) return pair.substr(key.size() + 1);
    at = end + 1;
  }
  return {};
}

// Percent-decoded text: "a%5Cb+c" => "a\\b+c" (a '%' not followed by two hex digits stays).
std::string percentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '%' && k + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[k + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[k + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(k + 1, 2), nullptr, 16));
      k += 2;
    } else {
      out += text[k];
    }
  }
  return out;
}

// Reads the request head (up to the blank line, at most 64 KiB); the request line, or "" when
// the client sent none.
std::string readRequestLine(int client) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const ssize_t got = recv(client, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR && !g_stop) continue;
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t lineEnd = head.find("\r\n");
  return lineEnd == std::string::npos ? std::string() : head.substr(0, lineEnd);
}

void answer(int client) {
  static const char kReply[] =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
      "Connection: close\r\n\r\nok";
  std::size_t sent = 0;
  while (sent < sizeof kReply - 1) {
    const ssize_t n = send(client, kReply + sent, sizeof kReply - 1 - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = 8087;
  if (argc > 2 || (argc == 2 && !parseHostPort(argv[1], host, port))) {
    std::fprintf(stderr, "usage: reportreceiver [host:port]   (default 127.0.0.1:8087)\n");
    return 2;
  }

  struct sigaction action {};
  action.sa_handler = onSignal;  // no SA_RESTART: accept() returns with EINTR
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) {
    std::perror("reportreceiver: socket");
    return 1;
  }
  const int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    std::fprintf(stderr, "reportreceiver: %s is not an IPv4 address\n", host.c_str());
    return 2;
  }
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0) {
    std::fprintf(stderr, "reportreceiver: cannot listen on %s:%d: %s\n", host.c_str(), port,
                 std::strerror(errno));
    close(listener);
    return 1;
  }
  std::printf("reportreceiver: listening on %s:%d\n", host.c_str(), port);
  std::fflush(stdout);

  int count = 0;
  while (!g_stop) {
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) {
      if (errno == EINTR) continue;
      std::perror("reportreceiver: accept");
      break;
    }
    // A client that connects and sends nothing does not hold the receiver for long.
    timeval timeout{5, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const std::string requestLine = readRequestLine(client);
    if (!requestLine.empty()) {
      answer(client);
      const std::size_t targetStart = requestLine.find(' ');
      const std::size_t targetEnd = requestLine.rfind(' ');
      const std::string target =
          targetStart != std::string::npos && targetEnd > targetStart
              ? requestLine.substr(targetStart + 1, targetEnd - targetStart - 1)
              : requestLine;
      const std::string text = percentDecoded(queryValue(target, "Msg"));
      std::printf("report %d: event %s, version %s%s%s\n    %s\n", ++count,
                  percentDecoded(queryValue(target, "param")).c_str(),
                  percentDecoded(queryValue(target, "version")).c_str(),
                  text.empty() ? "" : ", text ", text.c_str(), target.c_str());
      std::fflush(stdout);
    }
    close(client);
  }
  close(listener);
  std::printf("reportreceiver: %d report(s) received\n", count);
  return 0;
}
