// The text of an HTTP answer's body.
#pragma once

#include <string>
#include <string_view>

namespace shell::net {

// `body` decoded into UTF-8: by its byte-order mark when it starts with one
// (UTF-8, UTF-16LE or UTF-16BE; the mark is dropped), else by `charset`, else
// as UTF-8, which also stands in for a charset that does not exist. Bytes that
// do not decode become U+FFFD.
std::string body_text(std::string_view body, std::string_view charset);

}  // namespace shell::net
