// URL Pattern (https://urlpattern.spec.whatwg.org/): patterns over the eight
// components of a URL, made from a constructor string such as
// "https://*.example.com/:page" or from a set of component patterns, and
// tested against URLs. Matching never backtracks (see linear_regex.h); a
// pattern with a regexp group that the linear matcher cannot run is refused
// at construction with an error that says so.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shell/scope/url/expected.h"

namespace shell::url {

// URLPatternInit: one pattern (or input value) per component, each optional.
struct UrlPatternInit {
  std::optional<std::string> protocol = std::nullopt;
  std::optional<std::string> username = std::nullopt;
  std::optional<std::string> password = std::nullopt;
  std::optional<std::string> hostname = std::nullopt;
  std::optional<std::string> port = std::nullopt;
  std::optional<std::string> pathname = std::nullopt;
  std::optional<std::string> search = std::nullopt;
  std::optional<std::string> hash = std::nullopt;
  std::optional<std::string> base_url = std::nullopt;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

// A URL text or a set of component values.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

struct UrlPatternComponentResult {
  std::string input;
  // Named and numbered groups in pattern order; nullopt for a group that took
  // no part in the match.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol;
  UrlPatternComponentResult username;
  UrlPatternComponentResult password;
  UrlPatternComponentResult hostname;
  UrlPatternComponentResult port;
  UrlPatternComponentResult pathname;
  UrlPatternComponentResult search;
  UrlPatternComponentResult hash;
};

class UrlPattern {
 public:
  // new URLPattern(input, baseURL, options)
  static Expected<UrlPattern> create(std::string_view constructor_string,
                                     std::optional<std::string_view> base_url = std::nullopt,
                                     UrlPatternOptions options = {});
  static Expected<UrlPattern> create(const UrlPatternInit& init, UrlPatternOptions options = {});

  // The component patterns that a constructor string spells, before the
  // defaults and canonicalisation of create().
  static Expected<UrlPatternInit> parse_constructor_string(std::string_view constructor_string);

  // test() and exec(): an error where the standard throws (an init input
  // together with a base URL); false or nullopt where the input is no URL.
  Expected<bool> test(const UrlPatternInput& input,
                      std::optional<std::string_view> base_url = std::nullopt) const;
  Expected<std::optional<UrlPatternResult>> exec(
      const UrlPatternInput& input, std::optional<std::string_view> base_url = std::nullopt) const;

  // The normalised pattern string of each component.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;
  bool has_regexp_groups() const;

  struct Compiled;

 private:
  explicit UrlPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace shell::url
