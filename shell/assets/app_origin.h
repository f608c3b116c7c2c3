// The application's own origin: the URI scheme on which the shell serves the
// embedded page, and the one rule that tells a page of that origin from a page
// loaded from elsewhere. The asset scheme, the command authority and the
// bridge's own commands all go by this rule.
#pragma once

#include <string>
#include <string_view>

#include "shell/acl/command_authority.h"

namespace shell {

inline constexpr const char* kAppScheme = "quenby";
inline constexpr const char* kAppHost = "localhost";

// "quenby://localhost" followed by `path`.
std::string app_url(std::string_view path);

// A page is the application's own when its URL has the application's scheme,
// whatever the host: the scheme's handler answers every request on it from
// the embedded assets, so nothing else can be loaded there. Schemes compare
// without letter case. Pages under the start URL are the application's too.
const acl::LocalOrigins& app_origins();

// Whether a page at `url` is of the application's own origin.
bool is_app_origin(std::string_view url);

}  // namespace shell
