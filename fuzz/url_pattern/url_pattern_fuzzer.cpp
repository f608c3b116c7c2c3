// Feeds arbitrary text to the URL-pattern parser and matcher and to the
// opener's glob matcher. The input is split at the first newline into a
// pattern and a URL; the pattern is read as a constructor string, as a
// pathname pattern (case-insensitive) and as an HTTP scope value, and each
// result is tested against the URL.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/scope/url/http_allow_list.h"
#include "shell/scope/url/opener_scope.h"
#include "shell/scope/url/url.h"
#include "shell/scope/url/url_pattern.h"

namespace {

void exercise(const shell::url::Expected<shell::url::UrlPattern>& pattern, std::string_view url) {
  if (!pattern) return;
  (void)pattern->test(std::string(url));
  (void)pattern->exec(std::string(url), "https://example.com/base/");
  shell::url::UrlPatternInit components;
  components.pathname = std::string(url);
  components.hostname = std::string(url);
  (void)pattern->exec(components);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view pattern = input.substr(0, newline);
  const std::string_view url =
      newline == std::string_view::npos ? input : input.substr(newline + 1);

  exercise(shell::url::UrlPattern::create(pattern), url);
  exercise(shell::url::UrlPattern::create(pattern, "https://example.com/a/b"), url);
  shell::url::UrlPatternInit init;
  init.pathname = std::string(pattern);
  init.search = std::string(pattern);
  exercise(shell::url::UrlPattern::create(init, {.ignore_case = true}), url);
  exercise(shell::url::HttpAllowList::convert(pattern), url);

  (void)shell::url::parse_url(url);
  (void)shell::url::url_glob_matches(pattern, url);
  return 0;
}
