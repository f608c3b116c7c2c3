// Percent-decoding: "%" and two hex digits stand for the byte they spell.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The value of an ASCII hex digit of either case, or -1.
int hex_digit_value(char c);

// The URL standard's percent-decode: every "%" that two hex digits follow becomes
// that byte, and any other "%" stays as it is. "+" stays "+". The result is bytes,
// UTF-8 or not.
std::string percent_decode(std::string_view text);

// Which letters an escape's hex digits may be.
enum class HexDigitCase { kEither, kUpperOnly };

// Like percent_decode, but every "%" must start an escape: nullopt when one does
// not, or when its digits are not of the case asked for.
std::optional<std::string> percent_decode_strict(std::string_view text, HexDigitCase digit_case);

}  // namespace shell
