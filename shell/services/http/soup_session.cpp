/*
 * Builds the HTTP client's session from the environment. `from_environment` reads the proxy
 * variables and SSL_CERT_FILE once, and `new_session` turns those settings into a SoupSession with
 * a matching proxy resolver and, when a trust file is named, a TLS database read from it. An
 * unreadable trust file does not fail the session: its reason goes to `trust_error` and no
 * database is set.
 */
#include "shell/services/http/soup_session.h"

#include <libsoup/soup.h>

#include <cstdlib>
#include <vector>

namespace shell::http {
namespace {

RefPtr<GProxyResolver> proxy_resolver(const ProxySettings& proxies) {
  // With no proxy configured the resolver is empty, so the session is created with a null
  // "proxy-resolver".
  if (proxies.direct()) return {};
  std::vector<const char*> bypass;
  for (const auto& host : proxies.bypass) bypass.push_back(host.c_str());
  // g_simple_proxy_resolver_new wants a null-terminated host list; the pointers borrow from
  // `proxies.bypass`, which outlives the call.
  bypass.push_back(nullptr);
  auto resolver = RefPtr<GProxyResolver>::adopt(g_simple_proxy_resolver_new(
      proxies.all ? proxies.all->c_str() : nullptr, const_cast<gchar**>(bypass.data())));
  auto* simple = G_SIMPLE_PROXY_RESOLVER(resolver.get());
  // A per-scheme proxy takes precedence over `all` for that scheme.
  if (proxies.http) g_simple_proxy_resolver_set_uri_proxy(simple, "http", proxies.http->c_str());
  if (proxies.https) g_simple_proxy_resolver_set_uri_proxy(simple, "https", proxies.https->c_str());
  return resolver;
}

}  // namespace

ClientSettings ClientSettings::from_environment() {
  ClientSettings settings;
  settings.proxies = ProxySettings::from_environment(
      [](const char* name) -> const char* { return std::getenv(name); });
  // An empty SSL_CERT_FILE counts as unset.
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) settings.trust_file = file;
  return settings;
}

Session new_session(const ClientSettings& settings) {
  auto resolver = proxy_resolver(settings.proxies);
  Session made{RefPtr<SoupSession>::adopt(
                   soup_session_new_with_options("proxy-resolver", resolver.get(), nullptr)),
               std::nullopt};
  if (!settings.trust_file) return made;
  ErrorSlot error;
  auto database = RefPtr<GTlsDatabase>::adopt(
      g_tls_file_database_new(settings.trust_file->c_str(), error.out()));
  // On failure the database is null and the error message is kept instead.
  if (database) {
    soup_session_set_tls_database(made.session.get(), database.get());
  } else {
    made.trust_error =
        "the certificates in " + *settings.trust_file + " are not used: " + error.message();
  }
  return made;
}

}  // namespace shell::http
