/*
 * Checks an HTTP status for a redirect and resolves a Location header against the URL it answered.
 * The result must be an http or https URL with a host, and a redirect from https to plain http is
 * refused.
 */
#include "shell/net/redirects.h"

#include <libsoup/soup.h>

#include "shell/core/handle.h"

namespace shell::net {

bool is_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Expected<std::string> redirect_target(const std::string& from, const std::string& location) {
  constexpr auto kFlags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);
  ErrorSlot error;
  using Uri = RefPtr<GUri, g_uri_ref, g_uri_unref>;
  // If the base fails to parse, target stays empty and the error slot holds the base's parse
  // error.
  const auto base = Uri::adopt(g_uri_parse(from.c_str(), kFlags, error.out()));
  const auto target =
      base ? Uri::adopt(g_uri_parse_relative(base.get(), location.c_str(), kFlags, error.out()))
           : Uri();
  if (!target) return Unexpected{std::string("bad redirect: ") + error.message()};
  const OwnedString text = OwnedString::adopt(g_uri_to_string(target.get()));
  const char* scheme = g_uri_get_scheme(target.get());
  const char* host = g_uri_get_host(target.get());
  if ((g_strcmp0(scheme, "http") != 0 && g_strcmp0(scheme, "https") != 0) || !host || !*host) {
    return Unexpected{std::string("bad redirect: ") + text.get() + " is no http or https address"};
  }
  if (g_strcmp0(g_uri_get_scheme(base.get()), "https") == 0 && g_strcmp0(scheme, "http") == 0) {
    return Unexpected{std::string("refused a redirect from https to plain http: ") + text.get()};
  }
  return std::string(text.get());
}

}  // namespace shell::net
