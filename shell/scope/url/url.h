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

}  // namespace shell::url
