#include "shell/scope/url/opener_scope.h"

#include <algorithm>

#include "shell/scope/url/text.h"

namespace shell::url {

bool url_glob_matches(std::string_view pattern_text, std::string_view url_text) {
  // Code points, so that "?" stands for one character, not one byte. The
  // last "*" is retried one character further on each mismatch, which keeps
  // the match within pattern length times text length steps.
  const std::u32string pattern = to_code_points(pattern_text);
  const std::u32string url = to_code_points(url_text);
  std::size_t p = 0;
  std::size_t u = 0;
  std::size_t star = std::u32string::npos;
  std::size_t star_url = 0;
  while (u < url.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == url[u])) {
      ++p;
      ++u;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_url = u;
    } else if (star != std::u32string::npos) {
      p = star + 1;
      u = ++star_url;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool OpenerScope::admits(std::string_view url) const {
  const auto matches = [url](const std::string& pattern) { return url_glob_matches(pattern, url); };
  return std::none_of(deny_.begin(), deny_.end(), matches) &&
         std::any_of(allow_.begin(), allow_.end(), matches);
}

}  // namespace shell::url
