// The show file as the show server's plugin path takes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace commands::plugin {

// The address of the show server's plugin path, port 8000, or nothing when
// `host` is more than a host alone: it must be a dotted-quad IPv4 address as
// the settings form takes it (no leading zeros) or a DNS name, with no port,
// path, query, fragment or user part. A name whose last label is a number
// ("127.1", "10.0.0.010") is refused, as resolvers would read it as an
// address of another form.
std::optional<std::string> plugin_exchange_url(std::string_view host);

// The show file's text (valid UTF-8) as one compact JSON string: quotation
// mark and backslash escaped, control characters as \b \t \n \f \r or \u00xx
// in lower-case hexadecimal, everything else as its UTF-8 bytes.
std::string plugin_request_body(std::string_view show_text);

}  // namespace commands::plugin
