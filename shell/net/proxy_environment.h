// The proxies that the environment sets for the native side's HTTP requests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell::net {

struct ProxyEnvironment {
  std::string all;                    // ALL_PROXY: for every scheme without a proxy of its own
  std::string http;                   // HTTP_PROXY
  std::string https;                  // HTTPS_PROXY
  std::vector<std::string> no_proxy;  // NO_PROXY, one host, domain or address each
};

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// Each variable in lower case wins over its upper-case form; empty counts as
// unset. HTTP_PROXY is passed over when REQUEST_METHOD is set: under CGI the
// variable comes from the client's "Proxy" request header.
ProxyEnvironment proxy_environment(const EnvironmentLookup& lookup);

// The same, read from this process's environment.
ProxyEnvironment proxy_environment();

}  // namespace shell::net
