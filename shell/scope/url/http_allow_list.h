// The HTTP allow-list of the page's fetch service: which URLs the page may
// request. Each scope value is a URL pattern in constructor-string form; a
// value that leaves out the search or hash (or gives them empty) matches any
// search or hash, and one that leaves out the path (or gives "" or "/")
// matches any path.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/scope/url/url_pattern.h"

namespace shell::url {

struct HttpScopeVerdict {
  enum class Outcome {
    kAllowed,            // http or https, admitted by the list
    kDataUrl,            // a data URL: answered from its own content
    kNotAllowed,         // http or https, not admitted (or denied)
    kUnsupportedScheme,  // any other scheme
    kInvalidUrl,         // not a URL at all
    kInvalidScope,       // a scope value is no URL pattern: every check fails
  };
  Outcome outcome;
  std::string message;  // empty when allowed or a data URL

  bool allowed() const { return outcome == Outcome::kAllowed; }
};

class HttpAllowList {
 public:
  HttpAllowList(std::vector<std::string> allow, std::vector<std::string> deny);
  HttpAllowList(const HttpAllowList&) = delete;
  HttpAllowList& operator=(const HttpAllowList&) = delete;

  // Thread-safe; the values are converted on the first call and kept.
  HttpScopeVerdict check(std::string_view url) const;

  // The pattern a scope value stands for, after the conversion rule.
  static Expected<UrlPattern> convert(std::string_view value);

 private:
  struct Converted {
    std::vector<UrlPattern> allow;
    std::vector<UrlPattern> deny;
    std::optional<std::string> error;  // names the first value that failed
  };
  const Converted& converted() const;

  std::vector<std::string> allow_values_;
  std::vector<std::string> deny_values_;
  mutable std::once_flag conversion_once_;
  mutable Converted converted_;
};

}  // namespace shell::url
