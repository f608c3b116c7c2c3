/*
 * Builds a ProxyEnvironment from a caller-supplied variable lookup, so the rules can be driven by
 * any source, and the overload without arguments feeds it the process environment through
 * std::getenv. Each proxy variable is tried in lower case, then upper case, with an empty value
 * treated as unset. NO_PROXY is split into trimmed, non-empty entries.
 */
#include "shell/net/proxy_environment.h"

#include <cstdlib>
#include <string_view>

namespace shell::net {
namespace {

// Strips only spaces and tabs from both ends: " a.com\t" gives "a.com", and an all-blank entry
// gives empty.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// Empty entries are dropped, so "a.com, ,b.com," gives ["a.com", "b.com"].
std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> entries;
  std::string_view rest = list;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string entry = trimmed(rest.substr(0, comma));
    if (!entry.empty()) entries.push_back(std::move(entry));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return entries;
}

}  // namespace

ProxyEnvironment proxy_environment(const EnvironmentLookup& lookup) {
  auto read = [&](const char* lower, const char* upper) -> std::string {
    for (const char* name : {lower, upper}) {
      // A null name is skipped, which lets a caller offer only the lower-case spelling.
      if (!name) continue;
      if (auto value = lookup(name); value && !value->empty()) return *value;
    }
    return {};
  };
  // Only presence counts here, so even an empty REQUEST_METHOD marks the process as CGI.
  const bool cgi = lookup("REQUEST_METHOD").has_value();
  ProxyEnvironment proxies;
  proxies.all = read("all_proxy", "ALL_PROXY");
  // Under CGI only the upper-case HTTP_PROXY is dropped; a lower-case http_proxy is still read.
  proxies.http = read("http_proxy", cgi ? nullptr : "HTTP_PROXY");
  proxies.https = read("https_proxy", "HTTPS_PROXY");
  proxies.no_proxy = split_list(read("no_proxy", "NO_PROXY"));
  return proxies;
}

ProxyEnvironment proxy_environment() {
  return proxy_environment([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace shell::net
