// A scripted HTTP or HTTPS server on 127.0.0.1 for tests of HTTP clients: each
// request is answered by the handler of its path, or else the server's own, which
// writes whatever bytes it likes; the connection is closed after it. Requests are
// recorded as they came. Connections are served one at a time, in order.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
    // With `tls`, the bytes go through that session, whose handshake is done.
    Connection(int fd, SSL* tls, const LoopbackHttpServer& server)
        : fd_(fd), tls_(tls), server_(server) {}
    void write(std::string_view bytes) {
      while (!bytes.empty()) {
        const ssize_t n = tls_ ? ::SSL_write(tls_, bytes.data(), static_cast<int>(bytes.size()))
                               : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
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
    // Appends what comes within a second; false when nothing does.
    bool receive(std::string& into) {
      if (!tls_ || ::SSL_pending(tls_) == 0) {
        pollfd readable{fd_, POLLIN, 0};
        if (::poll(&readable, 1, 1000) <= 0) return false;
      }
      char buffer[16384];
      const ssize_t n =
          tls_ ? ::SSL_read(tls_, buffer, sizeof buffer) : ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      into.append(buffer, static_cast<std::size_t>(n));
      return true;
    }

   private:
    int fd_;
    SSL* tls_;
    const LoopbackHttpServer& server_;
  };
  using Handler = std::function<void(const RecordedRequest&, Connection&)>;

  // The files of the certificate (with its chain) and key that make the server HTTPS.
  struct TlsIdentity {
    std::string certificate_chain_file;
    std::string key_file;
    // The one TLS version the server speaks (TLS1_VERSION, ...), old ones
    // included; 0: any that OpenSSL speaks by default.
    int only_version = 0;
  };

  // Without a handler, a request for a path that has no route is answered 404.
  explicit LoopbackHttpServer(Handler handler = {}, std::optional<TlsIdentity> tls = {})
      : handler_(std::move(handler)) {
    if (tls) {
      tls_.reset(::SSL_CTX_new(::TLS_server_method()));
      if (tls_ && tls->only_version != 0) {
        // TLS 1.0 and 1.1 sign their handshake with SHA-1, which only level 0 allows.
        ::SSL_CTX_set_security_level(tls_.get(), 0);
        ::SSL_CTX_set_cipher_list(tls_.get(), "DEFAULT:@SECLEVEL=0");
        ::SSL_CTX_set_min_proto_version(tls_.get(), tls->only_version);
        ::SSL_CTX_set_max_proto_version(tls_.get(), tls->only_version);
      }
      if (!tls_ ||
          ::SSL_CTX_use_certificate_chain_file(tls_.get(), tls->certificate_chain_file.c_str()) !=
              1 ||
          ::SSL_CTX_use_PrivateKey_file(tls_.get(), tls->key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
        throw std::runtime_error("cannot load " + tls->certificate_chain_file);
      }
      // Every connection makes a full handshake, so that every client checks the
      // certificate: a resumed session would skip that check.
      ::SSL_CTX_set_session_cache_mode(tls_.get(), SSL_SESS_CACHE_OFF);
      ::SSL_CTX_set_options(tls_.get(), SSL_OP_NO_TICKET);
      ::SSL_CTX_set_num_tickets(tls_.get(), 0);
    }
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
  std::string base() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
  }
  std::string url(std::string_view path) const { return base() + std::string(path); }

  // Answers the requests for `path` (a target without its query) with `handler`.
  void route(std::string path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[std::move(path)] = std::move(handler);
  }
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // A whole answer with a Content-Length, closing the connection.
  static std::string answer(int status, std::string_view body,
                            std::string_view extra_headers = "") {
    return answer_head(status, body.size(), extra_headers) + std::string(body);
  }
  // The head alone, as for a HEAD request.
  static std::string answer_head(int status, std::size_t content_length,
                                 std::string_view extra_headers = "") {
    return status_line(status) + "Content-Length: " + std::to_string(content_length) +
           "\r\nConnection: close\r\n" + std::string(extra_headers) + "\r\n";
  }
  // A whole answer in chunks of `chunk_size` bytes, closing the connection.
  static std::string chunked_answer(int status, std::string_view body, std::size_t chunk_size) {
    std::string out =
        status_line(status) + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += chunk_size) {
      const std::string_view chunk = body.substr(at, chunk_size);
      char size[20];
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      out += size + std::string(chunk) + "\r\n";
    }
    return out + "0\r\n\r\n";
  }
  // The status line, with the reason phrase of the status where it is a common one.
  static std::string status_line(int status) {
    static const std::map<int, std::string_view> kReasons{{200, "OK"},
                                                          {201, "Created"},
                                                          {204, "No Content"},
                                                          {301, "Moved Permanently"},
                                                          {302, "Found"},
                                                          {303, "See Other"},
                                                          {307, "Temporary Redirect"},
                                                          {308, "Permanent Redirect"},
                                                          {404, "Not Found"},
                                                          {500, "Internal Server Error"},
                                                          {503, "Service Unavailable"}};
    const auto reason = kReasons.find(status);
    return "HTTP/1.1 " + std::to_string(status) + " " +
           std::string(reason != kReasons.end() ? reason->second : "Status") + "\r\n";
  }

 private:
  bool stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  void serve() {
    // A TLS write goes through write(2), which raises SIGPIPE when the client has
    // hung up; blocked on this thread, it fails with EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stopping()) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // No read waits longer than a second, the TLS handshake's included.
      const timeval second{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second);
      std::unique_ptr<SSL, decltype(&::SSL_free)> tls(tls_ ? ::SSL_new(tls_.get()) : nullptr,
                                                      ::SSL_free);
      if (!tls_) {
        handle(Connection(fd, nullptr, *this));
      } else if (::SSL_set_fd(tls.get(), fd) == 1 && ::SSL_accept(tls.get()) == 1) {
        handle(Connection(fd, tls.get(), *this));
        ::SSL_shutdown(tls.get());
      }
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }

  void handle(Connection connection) {
    RecordedRequest request;
    if (!read_request(connection, request)) return;
    Handler handler = handler_;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      const auto route = routes_.find(request.target.substr(0, request.target.find('?')));
      if (route != routes_.end()) handler = route->second;
    }
    if (handler) {
      handler(request, connection);
    } else {
      connection.write(answer(404, ""));
    }
  }

  // Reads one request, its body by Content-Length; gives up after a second of silence.
  static bool read_request(Connection& connection, RecordedRequest& request) {
    std::string data;
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (!connection.receive(data)) return false;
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
      if (!connection.receive(request.body)) return false;
    }
    return true;
  }

  Handler handler_;
  std::unique_ptr<SSL_CTX, decltype(&::SSL_CTX_free)> tls_{nullptr, ::SSL_CTX_free};
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, Handler> routes_;
};

}  // namespace quenby::testing
