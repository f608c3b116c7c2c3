// An HTTP request of the native commands, carried out on the calling thread
// with a client of its own: made for the request and released after it.
//
// The caller blocks until the answer's head has come, then, when it asks for
// it, until the whole body has come; each wait has its own time limit. Never
// call it on the GUI thread.
#pragma once

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/core/expected.h"
#include "shell/net/proxy_settings.h"
#include "shell/net/trust_store.h"

namespace shell::net {

struct HttpClientSettings {
  // From the start of the request, redirects included, until the final answer's head.
  std::chrono::milliseconds head_time_limit{30000};
  std::chrono::milliseconds body_time_limit{30000};
  int max_redirects = 10;
  std::optional<TrustStore> trust;  // nothing: the system's, read for each request
  ProxySettings proxies = ProxySettings::from_environment(std::getenv);
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Beyond these the client sends "Accept: */*" and what HTTP/1.1 requires.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with its length for every method but GET and HEAD
};

struct HttpAnswerHead {
  int status = 0;
  std::string charset;  // the content type's charset parameter, as sent; empty when none
};

class BlockingHttpRequest {
 public:
  explicit BlockingHttpRequest(HttpClientSettings settings = {});
  ~BlockingHttpRequest();
  BlockingHttpRequest(const BlockingHttpRequest&) = delete;
  BlockingHttpRequest& operator=(const BlockingHttpRequest&) = delete;

  // Sends the request, following redirects (never from https to plain http),
  // and waits for the answer's head. Fails when the address is not a valid
  // http or https URL, on any error of connecting, TLS (a TLS older than 1.2
  // included) or sending, and at the time limit.
  Expected<HttpAnswerHead> send(const HttpRequest& request);

  // The whole body of the answer that send() gave the head of, unchanged: no
  // content coding is asked for, so none is undone.
  Expected<std::string> read_body();

 private:
  struct Client;
  HttpClientSettings settings_;
  std::unique_ptr<Client> client_;
};

}  // namespace shell::net
