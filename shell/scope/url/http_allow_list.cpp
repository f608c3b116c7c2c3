/*
 * Decides whether a page may fetch a URL by testing it against URL patterns built from configured
 * strings. The strings are converted once, on the first check, and kept. One bad string poisons
 * the whole list, so every later check reports kInvalidScope. check parses the URL, gives data
 * URLs their own outcome and refuses other non-HTTP schemes. It admits a URL only when no deny
 * pattern and at least one allow pattern matches.
 */
#include "shell/scope/url/http_allow_list.h"

#include <algorithm>

#include "shell/scope/url/url.h"

namespace shell::url {

namespace {

// A pattern whose test reports an error counts as not matching.
bool any_matches(const std::vector<UrlPattern>& patterns, std::string_view url) {
  return std::any_of(patterns.begin(), patterns.end(), [url](const UrlPattern& pattern) {
    const Expected<bool> matched = pattern.test(std::string(url));
    return matched.has_value() && matched.value();
  });
}

HttpScopeVerdict refusal(HttpScopeVerdict::Outcome outcome, std::string message) {
  return {outcome, std::move(message)};
}

}  // namespace

HttpAllowList::HttpAllowList(std::vector<std::string> allow, std::vector<std::string> deny)
    : allow_values_(std::move(allow)), deny_values_(std::move(deny)) {}

Expected<UrlPattern> HttpAllowList::convert(std::string_view value) {
  auto init = UrlPattern::parse_constructor_string(value);
  if (!init) return Unexpected{init.error()};
  UrlPatternInit pattern = std::move(init).value();
  if (!pattern.protocol) return Unexpected{"the pattern names no scheme"};
  if (!pattern.search || pattern.search->empty()) pattern.search = "*";
  if (!pattern.hash || pattern.hash->empty()) pattern.hash = "*";
  if (!pattern.pathname || pattern.pathname->empty() || *pattern.pathname == "/") {
    pattern.pathname = "*";
  }
  return UrlPattern::create(pattern);
}

const HttpAllowList::Converted& HttpAllowList::converted() const {
  // call_once makes concurrent first callers wait for a single conversion; converted_ is written
  // only inside it, so later reads need no lock.
  std::call_once(conversion_once_, [this] {
    const auto convert_all = [this](const std::vector<std::string>& values,
                                    std::vector<UrlPattern>& into) {
      for (const std::string& value : values) {
        auto pattern = convert(value);
        if (!pattern) {
          converted_.error =
              "invalid URL pattern \"" + value + "\" in the HTTP scope: " + pattern.error();
          return false;
        }
        into.push_back(std::move(pattern).value());
      }
      return true;
    };
    // Deny values are converted first, so when both lists hold a bad value the error names the
    // deny one. On any error both lists are emptied and only the error remains.
    if (!convert_all(deny_values_, converted_.deny) ||
        !convert_all(allow_values_, converted_.allow)) {
      converted_.allow.clear();
      converted_.deny.clear();
    }
  });
  return converted_;
}

HttpScopeVerdict HttpAllowList::check(std::string_view url) const {
  using Outcome = HttpScopeVerdict::Outcome;
  const Converted& patterns = converted();
  if (patterns.error) return refusal(Outcome::kInvalidScope, *patterns.error);
  const std::optional<Url> parsed = parse_url(url);
  if (!parsed) return refusal(Outcome::kInvalidUrl, "invalid url: " + std::string(url));
  if (parsed->scheme == "data") return {Outcome::kDataUrl, {}};
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return refusal(Outcome::kUnsupportedScheme,
                   "scheme " + parsed->scheme + " not supported: " + std::string(url));
  }
  // Deny wins over allow, and an empty allow list refuses every http or https URL.
  if (any_matches(patterns.deny, url) || !any_matches(patterns.allow, url)) {
    return refusal(Outcome::kNotAllowed,
                   "url not allowed on the configured scope: " + std::string(url));
  }
  return {Outcome::kAllowed, {}};
}

}  // namespace shell::url
