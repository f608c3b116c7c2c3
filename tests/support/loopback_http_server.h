// A scripted HTTP server on 127.0.0.1 for tests of HTTP clients: each request
// is answered by a handler that writes whatever bytes it likes, and the
// connection is closed after it. Requests are recorded as they came.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quenby::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: a path, or an absolute URL to a proxy
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The values of a header, by case-insensitive name.
  std::vector<std::string> header(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [n, v] : headers) {
      if (n.size() == name.size() &&
          std::equal(n.begin(), n.end(), name.begin(),
                     [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        values.push_back(v);
      }
    }
    return values;
  }
};

class LoopbackHttpServer {
 public:
  class Connection {
   public:
    explicit Connection(int fd, const LoopbackHttpServer& server) : fd_(fd), server_(server) {}
    void write(std::string_view bytes) {
      while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
    }
    // Waits until the client hangs up, the time is over or the server ends.
    void stall(std::chrono::milliseconds time) const {
      const auto end = std::chrono::steady_clock::now() + time;
      while (std::chrono::steady_clock::now() < end && !server_.stopping()) {
        pollfd hangup{fd_, POLLIN | POLLRDHUP, 0};
        if (::poll(&hangup, 1, 50) > 0) return;
      }
    }

   private:
    int fd_;
    const LoopbackHttpServer& server_;
  };
  using Handler = std::function<void(const RecordedRequest&, Connection&)>;

  explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackHttpServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    thread_.join();
    ::close(listener_);
  }

  int port() const { return port_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // A whole answer with a Content-Length, closing the connection.
  static std::string answer(int status, std::string_view body,
                            std::string_view extra_headers = "") {
    return "HTTP/1.1 " + std::to_string(status) +
           " Status\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + std::string(extra_headers) + "\r\n" + std::string(body);
  }

 private:
  bool stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  void serve() {
    while (!stopping()) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      RecordedRequest request;
      if (read_request(fd, request)) {
        {
          std::lock_guard lock(mutex_);
          requests_.push_back(request);
        }
        Connection connection(fd, *this);
        handler_(request, connection);
      }
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }

  // Reads one request, its body by Content-Length; gives up after a second of silence.
  static bool read_request(int fd, RecordedRequest& request) {
    std::string data;
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (!receive(fd, data)) return false;
    }
    const std::string head = data.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const auto space = first.find(' ');
    request.method = first.substr(0, space);
    request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
    std::size_t content_length = 0;
    while (line_end != std::string::npos) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string line = head.substr(start, line_end - start);
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers.emplace_back(line.substr(0, colon), value);
      if (!request.header("Content-Length").empty() && content_length == 0) {
        content_length = std::stoul(request.header("Content-Length").front());
      }
    }
    request.body = data.substr(head_end + 4);
    while (request.body.size() < content_length) {
      if (!receive(fd, request.body)) return false;
    }
    return true;
  }

  static bool receive(int fd, std::string& into) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 1000) <= 0) return false;
    char buffer[16384];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::vector<RecordedRequest> requests_;
};

}  // namespace quenby::testing
