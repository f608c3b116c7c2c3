// "parse a constructor string": splits a pattern such as
// "https://user@*.example.com:8080/:path?q#h" into component patterns.
#pragma once

#include <string_view>

#include "shell/scope/url/url_pattern.h"

namespace shell::url {

// Throws PatternTypeError.
UrlPatternInit parse_constructor_string(std::string_view input);

}  // namespace shell::url
