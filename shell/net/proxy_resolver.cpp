#include "shell/net/proxy_resolver.h"

#include <string_view>
#include <vector>

namespace shell::net {
namespace {

// NO_PROXY names a domain together with its subdomains ("example.com",
// ".example.com" and "*.example.com" alike); GIO matches a name exactly and
// subdomains only through "*.". Addresses and networks pass as they are.
std::vector<std::string> ignore_patterns(const std::vector<std::string>& no_proxy) {
  std::vector<std::string> patterns;
  for (std::string_view entry : no_proxy) {
    if (entry.starts_with("*.")) {
      entry.remove_prefix(2);
    } else if (entry.starts_with(".")) {
      entry.remove_prefix(1);
    }
    if (entry.empty()) continue;
    const std::string host(entry);
    patterns.push_back(host);
    const bool is_name = !g_hostname_is_ip_address(host.c_str()) &&
                         host.find('/') == std::string::npos && host.find(':') == std::string::npos;
    if (is_name) patterns.push_back("*." + host);
  }
  return patterns;
}

}  // namespace

RefPtr<GProxyResolver> make_proxy_resolver(const ProxySettings& proxies) {
  const std::vector<std::string> patterns = ignore_patterns(proxies.bypass);
  std::vector<const gchar*> ignore;
  for (const auto& p : patterns) ignore.push_back(p.c_str());
  ignore.push_back(nullptr);

  auto resolver = RefPtr<GProxyResolver>::adopt(g_simple_proxy_resolver_new(
      proxies.all ? proxies.all->c_str() : nullptr, const_cast<gchar**>(ignore.data())));
  auto* simple = G_SIMPLE_PROXY_RESOLVER(resolver.get());
  if (proxies.http) g_simple_proxy_resolver_set_uri_proxy(simple, "http", proxies.http->c_str());
  if (proxies.https) g_simple_proxy_resolver_set_uri_proxy(simple, "https", proxies.https->c_str());
  return resolver;
}

}  // namespace shell::net
