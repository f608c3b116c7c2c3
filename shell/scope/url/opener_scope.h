// The opener's URL scope: glob patterns over the whole URL text, where "*"
// matches any run of characters ("/" included) and "?" any one character;
// every other character matches only itself, letter case included.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell::url {

bool url_glob_matches(std::string_view pattern, std::string_view url);

class OpenerScope {
 public:
  OpenerScope(std::vector<std::string> allow, std::vector<std::string> deny)
      : allow_(std::move(allow)), deny_(std::move(deny)) {}

  // Admitted when no deny pattern and at least one allow pattern matches.
  bool admits(std::string_view url) const;

 private:
  std::vector<std::string> allow_;
  std::vector<std::string> deny_;
};

}  // namespace shell::url
