#include <gtest/gtest.h>

#include <map>

#include "shell/net/proxy_environment.h"
#include "shell/net/proxy_resolver.h"

namespace shell::net {
namespace {

using Environment = std::map<std::string, std::string>;

ProxyEnvironment from(const Environment& variables) {
  return proxy_environment([&](const char* name) -> std::optional<std::string> {
    const auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  });
}

TEST(ProxyEnvironment, LowerCaseWinsAndCgiCannotSetTheHttpProxy) {
  struct Case {
    Environment variables;
    std::string http, https, all;
  };
  const Case cases[] = {
      {{{"HTTP_PROXY", "http://upper:1"}, {"http_proxy", "http://lower:1"}},
       "http://lower:1",
       "",
       ""},
      {{{"HTTP_PROXY", "http://upper:1"}, {"http_proxy", ""}}, "http://upper:1", "", ""},
      {{{"HTTPS_PROXY", "http://s:2"}, {"ALL_PROXY", "socks5://a:3"}},
       "",
       "http://s:2",
       "socks5://a:3"},
      {{{"all_proxy", "http://a:3"}}, "", "", "http://a:3"},
      // Under CGI a client's "Proxy" header arrives as HTTP_PROXY.
      {{{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://evil:1"}}, "", "", ""},
      {{{"REQUEST_METHOD", "GET"}, {"http_proxy", "http://mine:1"}}, "http://mine:1", "", ""},
      {{{"REQUEST_METHOD", "GET"}, {"HTTPS_PROXY", "http://s:2"}}, "", "http://s:2", ""},
  };
  for (const auto& c : cases) {
    const auto proxies = from(c.variables);
    EXPECT_EQ(proxies.http, c.http);
    EXPECT_EQ(proxies.https, c.https);
    EXPECT_EQ(proxies.all, c.all);
  }
  EXPECT_EQ(from({{"NO_PROXY", " a.example, ,10.0.0.0/8 ,*.b.example"}}).no_proxy,
            (std::vector<std::string>{"a.example", "10.0.0.0/8", "*.b.example"}));
}

std::string proxy_for(const ProxyEnvironment& proxies, const char* uri) {
  const auto resolver = make_proxy_resolver(proxies);
  gchar** found = g_proxy_resolver_lookup(resolver.get(), uri, nullptr, nullptr);
  std::string first = found && found[0] ? found[0] : "";
  g_strfreev(found);
  return first;
}

TEST(ProxyResolver, ProxiesAndExceptionsAsTheEnvironmentSetsThem) {
  ProxyEnvironment proxies;
  proxies.http = "proxy.lan:3128";
  proxies.all = "socks5://socks.lan:1080";
  proxies.no_proxy = {"example.com", ".corp.lan", "10.1.2.3", "192.168.0.0/16"};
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

  proxies.no_proxy = {"*"};
  EXPECT_EQ(proxy_for(proxies, "http://show.lan:8000/x"), "direct://");
  // Nothing set: no proxy, whatever the desktop's own settings say.
  EXPECT_EQ(proxy_for(ProxyEnvironment{}, "https://releases.lan/x"), "direct://");
}

}  // namespace
}  // namespace shell::net
