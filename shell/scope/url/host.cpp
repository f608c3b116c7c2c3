/*
 * Turns the host part of a URL into its serialized form, or nullopt when the host is invalid.
 * parse_host chooses one of three paths. Bracketed input goes through parse_ipv6 and then
 * serialize_ipv6. An opaque host is checked for forbidden code points and percent-encoded. Any
 * other host is percent-decoded, checked as an ASCII domain and lowercased, then handed to
 * parse_ipv4 when its last label looks numeric. The helpers share no state; split and
 * parse_ipv4_number serve both the numeric check and the IPv4 parser.
 */
#include "shell/scope/url/host.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "shell/core/percent_encoding.h"
#include "shell/scope/url/percent_encode_sets.h"
#include "shell/scope/url/text.h"

namespace shell::url {
namespace {

// NUL, tab, newline and carriage return are tested separately; NUL could not sit in the literal
// below, since the string_view is built from a C string and stops at the first NUL.
bool is_forbidden_host_code_point(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' ||
         std::string_view(" #/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string::npos;
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The IPv4 number parser; nullopt on failure. Values beyond 2^32 saturate,
// which the IPv4 parser refuses either way.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // A "0x" or "0X" prefix selects hex, and a leading 0 on a longer input selects octal. So "0x1F"
  // gives 31, "017" gives 15, and "0" alone stays decimal. The rest may be empty after the prefix,
  // so "0x" yields 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    const int digit = hex_digit_value(c);
    // hex_digit_value serves every radix: a digit fails when it is negative or not below the
    // radix, so "08" fails as octal and "1a" fails as decimal.
    if (digit < 0 || digit >= radix) return std::nullopt;
    // The clamp keeps the multiplication from overflowing on long inputs; a clamped value is
    // larger than any limit parse_ipv4 accepts.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
  }
  return value;
}

// Keeps empty parts, so the result always has at least one element: "" gives [""] and "a." gives
// ["a", ""]. Callers rely on this to call back() without a check.
std::vector<std::string_view> split(std::string_view input, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == separator) {
      parts.push_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// "ends in a number checker"
bool ends_in_a_number(std::string_view input) {
  auto parts = split(input, '.');
  // One trailing dot is ignored, so "1.2.3.4." tests "4"; an input that is only "" is not numeric.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) {
        return is_ascii_digit(static_cast<unsigned char>(c));
      })) {
    return true;
  }
  // A non-decimal last label still counts when it parses as an IPv4 number, so "0x1f" counts but
  // "com" fails on 'c' in radix 10.
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  auto parts = split(input, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // With n numbers, the last one covers 5-n bytes: four numbers allow it up to 255, and a single
  // number allows up to 2^32-1.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) +
         "." + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// compress holds the piece index where "::" appeared; pieces parsed after it move to the end of
// the array at the close. A dotted IPv4 tail fills the last two pieces.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  // Returns -1 past the end, so look-aheads need no bounds checks.
  const auto c = [&](std::size_t at) -> int {
    return at < input.size() ? static_cast<unsigned char>(input[at]) : -1;
  };
  if (c(pointer) == ':') {
    if (c(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    compress = ++piece_index;
  }
  while (c(pointer) != -1) {
    if (piece_index == 8) return std::nullopt;
    // A ':' at the start of a piece is the second colon of an inner "::", because the first colon
    // was consumed after the previous piece; a second "::" fails.
    if (c(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits are read; a fifth leaves the pointer on a digit, which fails below
    // as neither ':' nor the end.
    while (length < 4 && c(pointer) != -1 && hex_digit_value(static_cast<char>(c(pointer))) >= 0) {
      value = value * 16 + hex_digit_value(static_cast<char>(c(pointer)));
      ++pointer;
      ++length;
    }
    if (c(pointer) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits just read are the first IPv4 number; rewind to reparse them as decimal.
      pointer -= length;
      // The IPv4 tail needs two free pieces, so it can start no later than piece 6.
      if (piece_index > 6) return std::nullopt;
      std::size_t numbers_seen = 0;
      while (c(pointer) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (c(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (c(pointer) == -1 || !is_ascii_digit(static_cast<char32_t>(c(pointer)))) {
          return std::nullopt;
        }
        while (c(pointer) != -1 && is_ascii_digit(static_cast<char32_t>(c(pointer)))) {
          const unsigned number = static_cast<unsigned>(c(pointer) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c(pointer) == ':') {
      ++pointer;
      if (c(pointer) == -1) return std::nullopt;
    } else if (c(pointer) != -1) {
      return std::nullopt;
    }
    address[piece_index++] = static_cast<std::uint16_t>(value);
  }
  // Example "::1": the leading "::" sets piece_index and compress to 1, "1" lands in piece 1 and
  // piece_index becomes 2. One swap then moves it to piece 7.
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

// Writes lowercase hex without leading zeros. Because best_length starts at 1, only runs of two or
// more zero pieces are compressed, and the strict > keeps the first of equal runs.
// [1,0,0,2,0,0,0,3] gives "[1:0:0:2::3]".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // Compress the first longest run of two or more zero pieces.
  std::optional<std::size_t> compress;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    // After "::" is written, ignore0 skips the remaining zeros of that run.
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    // Builds digits from the lowest nibble leftwards; the loop runs at least once, so 0 prints as
    // "0".
    for (unsigned value = address[i]; value != 0 || piece.empty(); value >>= 4) {
      piece.insert(piece.begin(), kHex[value & 0xF]);
      if (value < 16) break;
    }
    out += piece;
    if (i != 7) out += ":";
  }
  return out + "]";
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    // The address is re-serialized, so "[0:0::1]" comes back as "[::1]".
    return serialize_ipv6(*address);
  }
  if (is_opaque) {
    // "opaque-host parser"
    for (char c : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
    // Opaque hosts keep their case and are not decoded; '%' passes through, and C0 controls are
    // percent-encoded.
    return percent_encode(input, PercentEncodeSet::kC0Control);
  }
  // Decoding comes first, so the checks below apply to the decoded bytes; any byte at or above
  // 0x80 then fails.
  const std::string domain = percent_decode(input);
  // "domain to ASCII" without IDNA: only ASCII domains are accepted.
  if (domain.empty()) return std::nullopt;
  for (char c : domain) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || is_forbidden_domain_code_point(byte)) return std::nullopt;
  }
  std::string ascii_domain = ascii_lowercase(domain);
  if (ends_in_a_number(ascii_domain)) return parse_ipv4(ascii_domain);
  return ascii_domain;
}

}  // namespace shell::url
