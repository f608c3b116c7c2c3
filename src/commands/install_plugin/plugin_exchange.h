// The show file as the show server's plugin path takes it.
#pragma once

#include <string>
#include <string_view>

namespace commands::plugin {

// The show file's text (valid UTF-8) as one compact JSON string: quotation
// mark and backslash escaped, control characters as \b \t \n \f \r or \u00xx
// in lower-case hexadecimal, everything else as its UTF-8 bytes.
std::string plugin_request_body(std::string_view show_text);

}  // namespace commands::plugin
