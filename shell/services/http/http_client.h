// The page's HTTP exchanges, run on a thread of their own with its own main
// context and session, so that the GUI thread never waits on the network.
// Every call is answered through its responder, from the client's thread.
//
// An exchange lives under the id its `start` gave it until `send` has
// answered its head; its body then lives under the id named in that answer
// until `read_body` has answered it. `cancel` ends either, by either id.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/ipc/invocation.h"
#include "shell/net/proxy_settings.h"
#include "shell/net/trust_store.h"
#include "shell/services/http/fetch_request.h"

namespace shell::http {

// Whether a redirect may go on to `url`: nothing when it may, else the text
// that fails the request.
using RedirectCheck = std::function<std::optional<std::string>(const std::string& url)>;

// A response made without the network (a data URL).
struct LocalResponse {
  int status = 200;
  std::string status_text;
  HeaderList headers;
  std::string url;
  std::vector<std::uint8_t> body;
};

struct ClientSettings {
  net::ProxySettings proxies;
  // The authorities that HTTPS peers are verified against; without, the
  // system's (read on the client's thread, not while the program starts).
  std::optional<net::TrustStore> trust;
};

class HttpClient {
 public:
  explicit HttpClient(ClientSettings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // A fresh id for an exchange or a body; ids are never reused.
  std::uint64_t new_id() { return next_id_.fetch_add(1); }

  void start(std::uint64_t id, FetchRequest request, RedirectCheck may_redirect);
  void start_local(std::uint64_t id, LocalResponse response);
  // Answers {status, statusText, headers, url, rid} once the head is in.
  void send(std::uint64_t id, Responder responder);
  // Answers the whole body as bytes.
  void read_body(std::uint64_t id, Responder responder);
  // Answers null; a request already answered or unknown is left as it is.
  void cancel(std::uint64_t id, Responder responder);

  // Cancels everything under way and ends the client's thread; later calls
  // are answered with an error. Called by the destructor too.
  void stop();

 private:
  class Worker;
  std::atomic<std::uint64_t> next_id_{1};
  std::unique_ptr<Worker> worker_;
};

}  // namespace shell::http
