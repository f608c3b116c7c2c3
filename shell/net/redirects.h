// How the native side's HTTP clients follow redirects.
#pragma once

#include <string>

#include "shell/core/expected.h"

namespace shell::net {

// 301, 302, 303, 307 and 308: the answers whose Location is followed.
bool is_redirect(unsigned status);

// The address that a redirect from `from` to `location` leads to: the
// location resolved against `from`. It must be an http or https address with
// a host, and a redirect never leads from https to plain http, where anyone
// on the way could answer in the release host's name.
Expected<std::string> redirect_target(const std::string& from, const std::string& location);

}  // namespace shell::net
