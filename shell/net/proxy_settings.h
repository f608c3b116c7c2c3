// The proxies that the environment names for the native side's HTTP requests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell::net {

struct ProxySettings {
  std::optional<std::string> all;    // ALL_PROXY: every scheme without one of its own
  std::optional<std::string> http;   // HTTP_PROXY
  std::optional<std::string> https;  // HTTPS_PROXY
  // NO_PROXY: hosts, domains (".example.com", "*.example.com"), addresses or
  // networks reached directly; "*" alone reaches every host directly.
  std::vector<std::string> bypass;

  bool direct() const { return !all && !http && !https; }

  using Lookup = std::function<const char*(const char* name)>;
  // Each variable in upper case, else in lower case; an empty one counts as
  // unset. HTTP_PROXY is ignored when REQUEST_METHOD is set: under CGI it
  // would come from the client's "Proxy" request header. A proxy without a
  // scheme is an HTTP proxy.
  static ProxySettings from_environment(const Lookup& getenv);
};

}  // namespace shell::net
