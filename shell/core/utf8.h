// UTF-8 validation (RFC 3629: no overlong forms, no surrogates, at most U+10FFFF).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

// The valid UTF-8 sequence that `s` starts with: its code point and its length in
// bytes, or length 0 when `s` does not start with one. `s` must not be empty.
struct Utf8Sequence {
  char32_t code_point = 0;
  std::size_t length = 0;
};
Utf8Sequence decode_utf8_sequence(std::string_view s);

inline std::size_t utf8_sequence_length(std::string_view s) {
  return decode_utf8_sequence(s).length;
}

bool is_valid_utf8(std::string_view s);

// `bytes` with every byte that starts no valid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace shell
