/*
 * Checks the GProxyResolver that make_proxy_resolver builds from ProxySettings: http URLs use the
 * http entry, other schemes fall back to the all entry, and bypass entries send matching hosts
 * direct. proxy_for keeps only the first proxy the lookup returns, or an empty string when there
 * is none.
 */
#include <gtest/gtest.h>

#include "shell/net/proxy_resolver.h"

namespace shell::net {
namespace {

std::string proxy_for(const ProxySettings& proxies, const char* uri) {
  const auto resolver = make_proxy_resolver(proxies);
  // A synchronous lookup with no cancellable; the returned vector is freed after its first entry
  // is copied.
  gchar** found = g_proxy_resolver_lookup(resolver.get(), uri, nullptr, nullptr);
  std::string first = found && found[0] ? found[0] : "";
  g_strfreev(found);
  return first;
}

TEST(ProxyResolver, ProxiesAndExceptionsAsTheEnvironmentSetsThem) {
  ProxySettings proxies;
  proxies.http = "http://proxy.lan:3128";
  proxies.all = "socks5://socks.lan:1080";
  proxies.bypass = {"example.com", ".corp.lan", "10.1.2.3", "192.168.0.0/16"};
  const std::pair<const char*, const char*> cases[] = {
      {"http://show.lan:8000/x", "http://proxy.lan:3128"},
      {"https://releases.lan/x", "socks5://socks.lan:1080"},
      {"http://example.com/", "direct://"},
      {"http://www.example.com/", "direct://"},
      {"http://notexample.com/", "http://proxy.lan:3128"},
      {"http://corp.lan/", "direct://"},
      {"http://a.b.corp.lan/", "direct://"},
      {"http://10.1.2.3:8000/", "direct://"},
      {"http://10.1.2.4:8000/", "http://proxy.lan:3128"},
      {"http://192.168.7.7:8000/", "direct://"},
  };
  for (const auto& [uri, proxy] : cases) EXPECT_EQ(proxy_for(proxies, uri), proxy) << uri;

  // Nothing set: no proxy, whatever the desktop's own settings say.
  EXPECT_EQ(proxy_for(ProxySettings{}, "https://releases.lan/x"), "direct://");
}

}  // namespace
}  // namespace shell::net
