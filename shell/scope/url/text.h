// Conversions between UTF-8 text and code points, as the URL code needs them.
#pragma once

#include <string>
#include <string_view>

namespace shell::url {

// Decodes UTF-8; every byte that does not start a well-formed sequence becomes
// U+FFFD, as a web page's USVString conversion would make it.
std::u32string to_code_points(std::string_view utf8);
std::string to_utf8(std::u32string_view code_points);
void append_utf8(std::string& out, char32_t code_point);

// The same text with every ill-formed sequence replaced by U+FFFD.
std::string to_scalar_value_string(std::string_view utf8);

// JavaScript identifier code points (ID_Start, ID_Continue plus "$", "_",
// ZWNJ and ZWJ). Outside ASCII this is an approximation of the Unicode
// properties: letters of every script are accepted, while punctuation,
// symbols, spaces, emoji, private-use and special code points are not.
bool is_identifier_start(char32_t c);
bool is_identifier_part(char32_t c);

inline bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
inline bool is_ascii_alpha(char32_t c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
inline bool is_ascii_alphanumeric(char32_t c) {
  return is_ascii_digit(c) || is_ascii_alpha(c);
}
inline bool is_ascii_hex_digit(char32_t c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline char32_t ascii_lower(char32_t c) {
  return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
}
inline char32_t ascii_upper(char32_t c) {
  return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
}
std::string ascii_lowercase(std::string_view text);

}  // namespace shell::url
