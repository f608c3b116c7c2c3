// The host parser of the URL standard: domains (ASCII only, no IDNA), IPv4
// and IPv6 addresses, and opaque hosts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::url {

// The serialized host; nullopt on failure.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace shell::url
