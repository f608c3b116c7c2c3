#include "shell/core/base64.h"

#include <array>

namespace shell {
namespace {

constexpr std::uint8_t kNotInAlphabet = 0xFF;
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> make_decoding_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr auto kDecodingTable = make_decoding_table();

bool is_ascii_whitespace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

void append_base64(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t whole = bytes.size() / 3 * 3;
  std::size_t at = out.size();
  out.resize(at + (bytes.size() + 2) / 3 * 4);
  char* to = out.data();
  for (std::size_t i = 0; i < whole; i += 3, at += 4) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    to[at] = kAlphabet[group >> 18];
    to[at + 1] = kAlphabet[(group >> 12) & 0x3F];
    to[at + 2] = kAlphabet[(group >> 6) & 0x3F];
    to[at + 3] = kAlphabet[group & 0x3F];
  }
  if (const std::size_t left = bytes.size() - whole; left > 0) {
    const std::uint32_t group = (bytes[whole] << 16) | (left == 2 ? bytes[whole + 1] << 8 : 0);
    to[at] = kAlphabet[group >> 18];
    to[at + 1] = kAlphabet[(group >> 12) & 0x3F];
    to[at + 2] = left == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=';
    to[at + 3] = '=';
  }
}

std::optional<std::vector<std::uint8_t>> forgiving_base64_decode(std::string_view text) {
  // 1. Remove all ASCII whitespace (done while reading below, counted here).
  std::size_t length = 0;
  for (char c : text) length += is_ascii_whitespace(c) ? 0 : 1;

  // 2. With a length divisible by 4, one or two trailing "=" are padding.
  std::size_t padding = 0;
  if (length % 4 == 0) {
    for (auto it = text.rbegin(); it != text.rend() && padding < 2; ++it) {
      if (is_ascii_whitespace(*it)) continue;
      if (*it != '=') break;
      ++padding;
    }
  }
  const std::size_t data_length = length - padding;
  // 3. A remainder of 1 cannot come from any byte sequence.
  if (data_length % 4 == 1) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(data_length / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  std::size_t bits = 0;
  std::size_t seen = 0;
  for (char c : text) {
    if (is_ascii_whitespace(c)) continue;
    if (seen++ == data_length) break;  // the padding
    const std::uint8_t value = kDecodingTable[static_cast<unsigned char>(c)];
    // 4. Any code point outside the alphabet (a "=" in the middle too) fails.
    if (value == kNotInAlphabet) return std::nullopt;
    buffer = (buffer << 6) | value;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(buffer >> bits));
    }
  }
  // Bits left over from an unpadded end are discarded, as the standard says.
  return out;
}

}  // namespace shell
