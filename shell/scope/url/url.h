// A WHATWG URL parser (https://url.spec.whatwg.org/) for the schemes the shell
// meets: the special schemes, "file", and every other scheme with an authority
// or an opaque path. Host names are lowercased ASCII; non-ASCII domains (which
// need IDNA) are refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::url {

struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized
  std::optional<std::uint16_t> port;
  bool has_opaque_path = false;
  std::vector<std::string> path;  // one segment when has_opaque_path
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  std::string hostname() const { return host.value_or(""); }
  std::string port_string() const { return port ? std::to_string(*port) : ""; }
  std::string pathname() const;  // the URL path serializer
  std::string href() const;
};

// The basic URL parser without a state override. Input is UTF-8.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The host parser; nullopt on failure.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

enum class PercentEncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };
std::string percent_encode(std::string_view utf8, PercentEncodeSet set);

// What the basic URL parser leaves in a URL record when it is run over one
// component with that component's state override, as URL Pattern uses it to
// canonicalise. nullopt where the parser returns failure.
namespace component {
std::optional<std::string> scheme(std::string_view value);
std::string username(std::string_view value);
std::string password(std::string_view value);
std::optional<std::string> hostname(std::string_view value);  // of a special URL
std::optional<std::string> port(std::string_view value, std::string_view scheme);
std::string pathname(std::string_view value);  // of a URL that is not special
std::string opaque_pathname(std::string_view value);
std::string search(std::string_view value);  // of a URL that is not special
std::string hash(std::string_view value);
}  // namespace component

}  // namespace shell::url
