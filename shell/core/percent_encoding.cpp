/*
 * Percent-decodes in one pass. decode copies each byte, turns every "%" that escaped_byte can read
 * into one byte, and keeps or refuses a "%" it cannot read. The two public functions choose the
 * lenient or the strict handling.
 */
#include "shell/core/percent_encoding.h"

namespace shell {
namespace {

// The byte of the escape whose digits `digits` starts with, or nullopt.
std::optional<char> escaped_byte(std::string_view digits, HexDigitCase digit_case) {
  // A "%" at the end, or with only one character after it, is no escape: "%4" gives nullopt.
  if (digits.size() < 2) return std::nullopt;
  const auto value = [digit_case](char c) {
    if (digit_case == HexDigitCase::kUpperOnly && c >= 'a' && c <= 'f') return -1;
    return hex_digit_value(c);
  };
  const int high = value(digits[0]);
  const int low = value(digits[1]);
  if (high < 0 || low < 0) return std::nullopt;
  // For example, "2F" gives 2*16+15 = 47, the byte "/".
  return static_cast<char>(high * 16 + low);
}

std::optional<std::string> decode(std::string_view text, bool refuse_malformed,
                                  HexDigitCase digit_case) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
    } else if (const auto byte = escaped_byte(text.substr(i + 1), digit_case)) {
      decoded += *byte;
      // This skips the two digits, and the loop's ++i steps past the last one.
      i += 2;
    } else if (refuse_malformed) {
      return std::nullopt;
    } else {
      decoded += '%';
    }
  }
  return decoded;
}

}  // namespace

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  // With refuse_malformed false, decode never gives nullopt, so the dereference always has a
  // value.
  return *decode(text, false, HexDigitCase::kEither);
}

std::optional<std::string> percent_decode_strict(std::string_view text, HexDigitCase digit_case) {
  return decode(text, true, digit_case);
}

}  // namespace shell
