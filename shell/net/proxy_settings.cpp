#include "shell/net/proxy_settings.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace shell::net {
namespace {

// When the name is already lower case, the same spelling is looked up twice, with the same result.
std::optional<std::string> variable(const ProxySettings::Lookup& getenv, const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const std::string& spelling : {name, lower}) {
    const char* value = getenv(spelling.c_str());
    if (value && *value) return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> proxy_url(const ProxySettings::Lookup& getenv, const std::string& name) {
  auto value = variable(getenv, name);
  if (value && value->find("://") == std::string::npos) value->insert(0, "http://");
  return value;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::vector<std::string> bypass_list(std::string_view list) {
  std::vector<std::string> hosts;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const auto entry = trimmed(list.substr(0, comma));
    if (!entry.empty()) hosts.emplace_back(entry);
    // After the last comma the view is emptied, so a trailing comma adds no entry: "a, b," gives
    // ["a", "b"].
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return hosts;
}

}  // namespace

ProxySettings ProxySettings::from_environment(const Lookup& getenv) {
  ProxySettings settings;
  settings.all = proxy_url(getenv, "ALL_PROXY");
  // REQUEST_METHOD goes through variable(), so an empty value counts as unset and a lower-case
  // request_method also counts.
  if (!variable(getenv, "REQUEST_METHOD")) settings.http = proxy_url(getenv, "HTTP_PROXY");
  settings.https = proxy_url(getenv, "HTTPS_PROXY");
  if (auto no_proxy = variable(getenv, "NO_PROXY")) settings.bypass = bypass_list(*no_proxy);
  // Returning default settings leaves all three proxies unset, so direct() is true and every host
  // is reached without a proxy.
  if (std::find(settings.bypass.begin(), settings.bypass.end(), "*") != settings.bypass.end()) {
    return ProxySettings{};
  }
  return settings;
}

}  // namespace shell::net
