// Base64 (RFC 4648, standard alphabet) as the web platform reads and writes it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The "forgiving-base64 decode" of the Infra standard, which atob() and data
// URLs use: ASCII whitespace is ignored and the padding may be left out, but
// any other character outside the alphabet, or a length that cannot be
// padded, is a failure.
std::optional<std::vector<std::uint8_t>> forgiving_base64_decode(std::string_view text);

// Appends the padded Base64 form of `bytes` to `out`, in one pass into room
// made once.
void append_base64(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace shell
