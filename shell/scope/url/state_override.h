// What the basic URL parser leaves in a URL record when it is run over one
// component with that component's state override, as URL Pattern uses it to
// canonicalise. nullopt where the parser returns failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::url::component {

std::optional<std::string> scheme(std::string_view value);
std::string username(std::string_view value);
std::string password(std::string_view value);
std::optional<std::string> hostname(std::string_view value);  // of a special URL
std::optional<std::string> port(std::string_view value, std::string_view scheme);
std::string pathname(std::string_view value);  // of a URL that is not special
std::string opaque_pathname(std::string_view value);
std::string search(std::string_view value);  // of a URL that is not special
std::string hash(std::string_view value);

}  // namespace shell::url::component
